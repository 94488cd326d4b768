#include "manager/controls/action_icon_names.h"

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

namespace manager {
namespace {

struct IconOfType {
  const SXP::Tag* type;
  const char* icon;
};

const IconOfType kIcons[] = {
    {&Accumulate::kClassTag, "accumulate"},   {&ActionList::kClassTag, "actions"},
    {&Distiller::kClassTag, "distill"},       {&FailOver::kClassTag, "failover"},
    {&LoadBalancing::kClassTag, "loadbalance"}, {&RePrint::kClassTag, "reprint"},
    {&RunAs::kClassTag, "user"},              {&RunProgram::kClassTag, "runprogram"},
    {&Script::kClassTag, "script"},           {&SendMail::kClassTag, "sendmail"},
    {&ThrowException::kClassTag, "loadbalance"}, {&WriteFileOut::kClassTag, "writefile"},
};

}  // namespace

std::string ActionIconName(const IActionObject& action) {
  if (const auto* conditional = dynamic_cast<const Conditional*>(&action)) {
    const ActionPtr& wrapped = conditional->Action();
    return wrapped ? ActionIconName(*wrapped) : kNullIconName;
  }
  for (const IconOfType& entry : kIcons) {
    if (&action.GetClassTag() == entry.type) return entry.icon;
  }
  return kNullIconName;
}

}  // namespace manager
