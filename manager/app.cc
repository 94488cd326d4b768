#include "manager/app.h"

#include "manager/output_and_flow_editors.h"
#include "manager/startup_checks.h"

namespace manager {

bool App::OnInit() {
  seams_ = std::make_unique<WxSeams>();
  RegisterOutputAndFlowEditors();
  return StartManager([this] {
           if (!IsAdministrator()) return false;
           console_mutex_.emplace();
           return true;
         })
      .run;
}

}  // namespace manager
