#include "manager/app.h"

#include "manager/startup_checks.h"

namespace manager {

bool App::OnInit() {
  seams_ = std::make_unique<WxSeams>();
  return StartManager([this] {
           if (!IsAdministrator()) return false;
           console_mutex_.emplace();
           return true;
         })
      .run;
}

}  // namespace manager
