#include "manager/all_editors.h"

#include "manager/accumulate_dialog.h"
#include "manager/controls/action_editor_table.h"
#include "manager/output_and_flow_editors.h"
#include "manager/runas_dialog.h"
#include "manager/script_editor.h"
#include "manager/sendmail_dialog.h"

namespace manager {

void RegisterAllEditors() {
  RegisterOutputAndFlowEditors();
  RegisterActionEditor(&EditAccumulate);
  RegisterActionEditor(&EditRunAs);
  RegisterActionEditor(&EditSendMail);
  RegisterActionEditor(&EditScript);
}

}  // namespace manager
