#include "manager/editors/editor_registration.h"

#include "manager/controls/action_editor_table.h"
#include "manager/editors/accumulate_editor.h"
#include "manager/editors/flow_editors.h"
#include "manager/editors/output_editors.h"
#include "manager/editors/run_as_editor.h"
#include "manager/editors/script_editor.h"
#include "manager/editors/send_mail_editor.h"

namespace manager {

void RegisterAllEditors() {
  RegisterActionEditor(&EditWriteFile);
  RegisterActionEditor(&EditDistiller);
  RegisterActionEditor(&EditRePrint);
  RegisterActionEditor(&EditRunProgram);
  RegisterActionEditor(&EditFailOver);
  RegisterActionEditor(&EditLoadBalancing);
  RegisterActionEditor(&EditActionList);
  RegisterConditionEditor(&EditExpression);
  RegisterActionEditor(&EditAccumulate);
  RegisterActionEditor(&EditRunAs);
  RegisterActionEditor(&EditSendMail);
  RegisterActionEditor(&EditScript);
}

}  // namespace manager
