#include "manager/output_and_flow_editors.h"

#include "manager/controls/action_editor_table.h"
#include "manager/flow_action_editors.h"
#include "manager/output_action_editors.h"

namespace manager {

void RegisterOutputAndFlowEditors() {
  RegisterActionEditor(&EditWriteFile);
  RegisterActionEditor(&EditDistiller);
  RegisterActionEditor(&EditRePrint);
  RegisterActionEditor(&EditRunProgram);
  RegisterActionEditor(&EditFailOver);
  RegisterActionEditor(&EditLoadBalancing);
  RegisterActionEditor(&EditActionList);
  RegisterConditionEditor(&EditExpression);
}

}  // namespace manager
