// ktservicectl: starts and stops a service of the current state root
// (KESTRUNE_ROOT) directly through the service control. A service's systemd
// unit runs it as its start and stop command; where systemd does not run, an
// administrator (root) runs it by hand.
//
//   ktservicectl start NAME   starts the service's program under its
//                             dispatcher and returns once that has connected
//   ktservicectl stop NAME    delivers the stop control -- the shutdown
//                             control while the machine shuts down -- and
//                             waits until the service's process has ended;
//                             a service that is not running is left alone
//
// Exit code 0 on success, 1 on failure (the reason on standard error), 2 for
// a usage error.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/error.h"
#include "platform/root.h"
#include "platform/root_setting.h"
#include "platform/service_control.h"
#include "platform/systemd.h"
#include "platform/text.h"
#include "platform/uncaught.h"

namespace {

namespace svc = platform::svc;

// Within systemd's own limit for a stop (90 s), so the answer is ours.
constexpr std::chrono::seconds kStopTimeout{80};

int Usage() {
  std::fprintf(stderr, "usage: ktservicectl start|stop NAME\n");
  return 2;
}

int Report(const char* verb, const std::string& name, win::DWORD error) {
  if (error == win::ERROR_SUCCESS) return 0;
  std::string text = platform::ToUtf8(platform::SystemMessageText(error).value_or(L""));
  std::fprintf(stderr, "ktservicectl: cannot %s %s: %s (%u)\n", verb, name.c_str(),
               text.empty() ? "error" : text.c_str(), static_cast<unsigned>(error));
  return 1;
}

}  // namespace

int main(int argc, char** argv) try {
  platform::SetProgramFileMask();
  if (!platform::RootSettingUsable("ktservicectl")) return 1;
  if (argc != 3) return Usage();
  const std::string name = argv[2];
  const std::wstring service = platform::FromUtf8(name);
  if (std::strcmp(argv[1], "start") == 0) {
    return Report("start", name, svc::StartServiceProcess(service));
  }
  if (std::strcmp(argv[1], "stop") == 0) {
    const std::uint32_t control = platform::systemd::MachineStopping()
                                      ? svc::SERVICE_CONTROL_SHUTDOWN
                                      : svc::SERVICE_CONTROL_STOP;
    win::DWORD error = svc::StopServiceProcess(service, control, kStopTimeout);
    // Also run after the service ended by itself: nothing is left to stop.
    if (error == win::ERROR_SERVICE_NOT_ACTIVE) return 0;
    return Report("stop", name, error);
  }
  return Usage();
} catch (...) {
  return platform::ReportUncaughtException("ktservicectl");
}
