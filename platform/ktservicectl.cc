// ktservicectl: starts and stops a service of the current state root
// (KESTRUNE_ROOT) directly through the service control. A service's systemd
// unit runs it as its start and stop command; where systemd does not run,
// root runs it by hand. Both are root's (platform/service_control.h): anyone
// else gets one line naming the command to run as root, and nothing is done.
//
//   ktservicectl start NAME   starts the service's program under its
//                             dispatcher and returns once the service is
//                             ready; a service that ends as it starts fails
//                             the start, with the last error line its log
//                             got meanwhile
//   ktservicectl stop NAME    delivers the stop control -- the shutdown
//                             control while the machine shuts down -- and
//                             waits until the service's process has ended;
//                             a service that is not running is left alone
//
// Exit code 0 on success, 1 on failure (the reason on standard error), 2 for
// a usage error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "platform/root_setting.h"
#include "platform/service_control.h"
#include "platform/systemd.h"
#include "platform/text.h"
#include "platform/uncaught.h"

namespace {

namespace svc = platform::svc;

// Within systemd's own limits for a start and a stop (90 s each), so the
// answer is ours.
constexpr std::chrono::seconds kStartTimeout{60};
constexpr std::chrono::seconds kStopTimeout{80};
// Where a service that ended as it started left its error line: near the
// log's end, among the few lines of that start.
constexpr off_t kLogTailBytes = 64 * 1024;
constexpr const char* kErrorMark = "[Error]";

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

// What root runs instead: systemd's start or stop of the unit where systemd
// runs it (a start or stop behind systemd's back would mislead it), else
// this program with the unit's settings.
int RefuseAllButRoot(const char* verb, const std::wstring& service) {
  const std::string command =
      svc::StartsThroughSystemd(service)
          ? std::string("systemctl ") + verb + " " + platform::systemd::UnitName(service)
      : std::strcmp(verb, "start") == 0 ? svc::ManualStartCommand(service)
                                        : svc::ManualStopCommand(service);
  std::fprintf(stderr, "ktservicectl: only root starts and stops the %s service; as root, run: %s\n",
               platform::ToUtf8(service).c_str(), command.c_str());
  return 1;
}

// The log file of the service (the product's "LogFile"); empty when none is
// set.
std::string LogFilePath() {
  namespace registry = platform::registry;
  registry::Key key;
  std::wstring path;
  if (registry::Key::Open(registry::Hive::LocalMachine, registry::kProductKey, &key) !=
          win::ERROR_SUCCESS ||
      key.GetString(L"LogFile", &path) != win::ERROR_SUCCESS) {
    return {};
  }
  return platform::ToUtf8(path);
}

off_t FileSize(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// The last error line the log got from byte `from` on (all of it when the
// log was moved aside at its size limit meanwhile); empty when none.
std::string LastErrorLine(const std::string& path, off_t from) {
  platform::FileHandle log(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!log.valid() || fstat(log.get(), &st) != 0) return {};
  if (st.st_size < from) from = 0;
  from = std::max(from, st.st_size - kLogTailBytes);
  std::string text(static_cast<std::size_t>(st.st_size - from), '\0');
  const ssize_t got = pread(log.get(), text.data(), text.size(), from);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  const std::size_t mark = text.rfind(kErrorMark);
  if (mark == std::string::npos) return {};
  const std::size_t begin = text.rfind('\n', mark);
  const std::size_t line = begin == std::string::npos ? 0 : begin + 1;
  return text.substr(line, text.find('\n', mark) - line);
}

int Start(const std::string& name, const std::wstring& service) {
  const std::string log = LogFilePath();
  const off_t log_end = FileSize(log);
  const win::DWORD error =
      svc::StartServiceProcess(service, kStartTimeout, svc::StartUntil::kReady);
  if (error == win::ERROR_ACCESS_DENIED && geteuid() != 0) {
    return RefuseAllButRoot("start", service);
  }
  if (error != win::ERROR_PROCESS_ABORTED) return Report("start", name, error);
  const std::string line = LastErrorLine(log, log_end);
  if (line.empty()) {
    std::fprintf(stderr, "ktservicectl: cannot start %s: the service ended as it started; "
                 "its log %s has no error line of it\n", name.c_str(), log.c_str());
  } else {
    std::fprintf(stderr, "ktservicectl: cannot start %s: the service ended as it started: %s\n",
                 name.c_str(), line.c_str());
  }
  return 1;
}

int Stop(const std::string& name, const std::wstring& service) {
  const std::uint32_t control = platform::systemd::MachineStopping()
                                    ? svc::SERVICE_CONTROL_SHUTDOWN
                                    : svc::SERVICE_CONTROL_STOP;
  const win::DWORD error = svc::StopServiceProcess(service, control, kStopTimeout);
  if (error == win::ERROR_ACCESS_DENIED && geteuid() != 0) {
    return RefuseAllButRoot("stop", service);
  }
  // Also run after the service ended by itself: nothing is left to stop.
  if (error == win::ERROR_SERVICE_NOT_ACTIVE) return 0;
  return Report("stop", name, error);
}

}  // namespace

int main(int argc, char** argv) try {
  platform::SetProgramFileMask();
  if (!platform::RootSettingUsable("ktservicectl")) return 1;
  if (argc != 3) return Usage();
  const std::string name = argv[2];
  const std::wstring service = platform::FromUtf8(name);
  if (std::strcmp(argv[1], "start") == 0) return Start(name, service);
  if (std::strcmp(argv[1], "stop") == 0) return Stop(name, service);
  return Usage();
} catch (...) {
  return platform::ReportUncaughtException("ktservicectl");
}
