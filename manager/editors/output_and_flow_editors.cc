#include "manager/editors/output_and_flow_editors.h"

#include "manager/controls/action_editor_table.h"
#include "manager/editors/flow_editors.h"
#include "manager/editors/output_editors.h"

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
