// The table the program fills at start: after RegisterAllEditors every
// action type a person can add opens its own editor.
#include <gtest/gtest.h>

#include <memory>

#include "common/actions/accumulate.h"
#include "common/actions/actionlist.h"
#include "common/actions/distiller.h"
#include "common/actions/failover.h"
#include "common/actions/loadbalancing.h"
#include "common/actions/reprint.h"
#include "common/actions/runas.h"
#include "common/actions/runprogram.h"
#include "common/actions/script.h"
#include "common/actions/sendmail.h"
#include "common/actions/writefileout.h"
#include "manager/controls/action_editor_table.h"
#include "manager/editors/editor_registration.h"
#include "tests/manager/support/dialog_hook.h"
#include "tests/manager/support/fakes.h"

namespace {

class AllEditors : public kttest::SeamsTest {};

TEST_F(AllEditors, EveryActionTypeOpensItsOwnEditor) {
  manager::RegisterAllEditors();
  const std::pair<std::shared_ptr<IActionObject>, std::wstring> cases[] = {
      {std::make_shared<WriteFileOut>(), L"Write File Action"},
      {std::make_shared<Distiller>(), L"Distiller Action"},
      {std::make_shared<RePrint>(), L"Reprint"},
      {std::make_shared<RunProgram>(), L"Run Program"},
      {std::make_shared<Script>(), L"Script Action Editor"},
      {std::make_shared<FailOver>(), L"Failover"},
      {std::make_shared<LoadBalancing>(), L"Load Balancing"},
      {std::make_shared<ActionList>(), L"Actions"},
      {std::make_shared<Accumulate>(), L"Accumulate"},
      {std::make_shared<RunAs>(), L"Run As"},
      {std::make_shared<SendMail>(), L"Send Mail Action"},
  };
  kttest::DialogHook hook;
  for (const auto& [action, title] : cases) {
    hook.Answer(wxID_CANCEL);
    EXPECT_FALSE(EditAction(*action, nullptr, nullptr));
    ASSERT_FALSE(hook.Shown().empty());
    EXPECT_EQ(hook.Shown().back().title, title);
  }
  EXPECT_EQ(hook.Shown().size(), std::size(cases));
}

}  // namespace
