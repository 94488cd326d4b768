// App: the manager program. It installs the seams' wx adapters and runs the
// start-up; a second manager on the same machine starts normally.
#pragma once

#include <memory>
#include <optional>

#include "common/mutex.h"
#include "manager/app/startup.h"
#include "manager/seams/wx_seams.h"

namespace manager {

class App final : public ReportingApp {
 public:
  bool OnInit() override;

 private:
  std::unique_ptr<WxSeams> seams_;
  // "Global\com.kestrune.console", held while the manager runs; nothing waits
  // on it. Made after the administrator check, which anybody may reach.
  std::optional<ConsoleMutex> console_mutex_;
};

}  // namespace manager
