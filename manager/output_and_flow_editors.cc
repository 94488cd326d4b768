#include "manager/output_and_flow_editors.h"

#include <typeindex>

#include "manager/action_editors.h"
#include "manager/flow_action_editors.h"
#include "manager/output_action_editors.h"

namespace manager {
namespace {

// The table's editor of `Action` from an editor that takes the action by
// its own type.
template <class Action>
void Register(bool (*edit)(Action&, wxWindow*, EditFlags*)) {
  RegisterActionEditor(typeid(Action),
                       [edit](IActionObject& action, wxWindow* parent, EditFlags* flags) {
                         return edit(static_cast<Action&>(action), parent, flags);
                       });
}

}  // namespace

void RegisterOutputAndFlowEditors() {
  Register(&EditWriteFile);
  Register(&EditDistiller);
  Register(&EditRePrint);
  Register(&EditRunProgram);
  Register(&EditFailOver);
  Register(&EditLoadBalancing);
  Register(&EditActionList);
  RegisterConditionEditor(&EditExpression);
}

}  // namespace manager
