#include "manager/app/app.h"

#include "manager/app/startup_checks.h"
#include "manager/editors/editor_registration.h"
#include "platform/root.h"

namespace manager {

bool App::OnInit() {
  platform::SetProgramFileMask();
  seams_ = std::make_unique<WxSeams>();
  RegisterAllEditors();
  return StartManager([this] {
           if (!IsAdministrator()) return false;
           console_mutex_.emplace();
           return true;
         })
      .run;
}

}  // namespace manager
