// The icon name of every action type, which ties it to its picture in the
// manager's action lists without a window.
#include "manager/controls/action_icon_names.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/actions/accumulate.h"
#include "common/actions/actionlist.h"
#include "common/actions/conditional.h"
#include "common/actions/distiller.h"
#include "common/actions/failover.h"
#include "common/actions/loadbalancing.h"
#include "common/actions/reprint.h"
#include "common/actions/runas.h"
#include "common/actions/runprogram.h"
#include "common/actions/script.h"
#include "common/actions/sendmail.h"
#include "common/actions/throwexception.h"
#include "common/actions/writefileout.h"

namespace {

using manager::ActionIconName;

TEST(ActionIcons, EveryTypeHasItsIcon) {
  struct Case {
    ActionPtr action;
    const char* icon;
  };
  const Case cases[] = {
      {std::make_shared<Accumulate>(), "accumulate"},
      {std::make_shared<ActionList>(), "actions"},
      {std::make_shared<Distiller>(), "distill"},
      {std::make_shared<FailOver>(), "failover"},
      {std::make_shared<LoadBalancing>(), "loadbalance"},
      {std::make_shared<RePrint>(), "reprint"},
      {std::make_shared<RunAs>(), "user"},
      {std::make_shared<RunProgram>(), "runprogram"},
      {std::make_shared<Script>(), "script"},
      {std::make_shared<SendMail>(), "sendmail"},
      {std::make_shared<ThrowException>(), "loadbalance"},
      {std::make_shared<WriteFileOut>(), "writefile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icon);
    EXPECT_EQ(ActionIconName(*c.action), c.icon);
  }
}

TEST(ActionIcons, ConditionalShowsWhatItWraps) {
  Conditional empty;
  EXPECT_EQ(ActionIconName(empty), "nullicon");

  auto outer = std::make_shared<Conditional>();
  auto inner = std::make_shared<Conditional>();
  inner->SetAction(std::make_shared<RunProgram>());
  outer->SetAction(inner);
  EXPECT_EQ(ActionIconName(*outer), "runprogram");
  inner->SetAction(nullptr);
  EXPECT_EQ(ActionIconName(*outer), "nullicon");
}

}  // namespace
