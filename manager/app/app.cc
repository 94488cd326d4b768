#include "manager/app/app.h"

#include "manager/app/startup_checks.h"
#include "manager/editors/editor_registration.h"
#include "platform/root.h"
#include "platform/root_setting.h"

namespace manager {

bool App::OnInit() {
  platform::SetProgramFileMask();
  if (!platform::RootSettingUsable("console")) return false;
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
