#include "platform/service_control.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/lock.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "platform/systemd.h"
#include "platform/text.h"

extern char** environ;

namespace platform::svc {
namespace {

using registry::Hive;
using registry::Key;

// The dispatcher's connection, handed from StartService to the program.
constexpr const char* kNameVariable = "KESTRUNE_SERVICE_NAME";
constexpr const char* kReadyVariable = "KESTRUNE_SERVICE_READY_FD";
// The descriptor number the ready pipe has in the started program.
constexpr int kReadyFd = 3;

std::wstring ServiceKeyPath(const std::wstring& name) {
  return std::wstring(kServicesKey) + L"\\" + name;
}

// Service names compare case-insensitively, so the state files use the name
// in lower case; anything but letters, digits, '-' and '_' is hex-encoded so
// that no name can climb out of the run folder.
std::string RunFile(const std::wstring& name, const char* suffix) {
  std::string encoded;
  for (unsigned char c : ToUtf8(name)) {
    if (std::isalnum(c) || c == '-' || c == '_') {
      encoded += static_cast<char>(std::tolower(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  return RunPath() + "/service." + encoded + "." + suffix;
}

win::DWORD LastErrno() { return ErrnoToWin32(errno); }

// Starting and stopping are root's (see the header).
win::DWORD RootOnly() { return geteuid() == 0 ? win::ERROR_SUCCESS : win::ERROR_ACCESS_DENIED; }

// ---- Status file --------------------------------------------------------

struct StoredStatus {
  ServiceStatus status;
  long pid = 0;
};

bool ReadStatusFile(const std::wstring& name, StoredStatus* stored) {
  FILE* f = std::fopen(RunFile(name, "status").c_str(), "r");
  if (f == nullptr) return false;
  ServiceStatus& s = stored->status;
  int n = std::fscanf(f, "%u %u %u %u %u %u %u %ld", &s.service_type, &s.current_state,
                      &s.controls_accepted, &s.win32_exit_code, &s.service_specific_exit_code,
                      &s.check_point, &s.wait_hint, &stored->pid);
  std::fclose(f);
  return n == 8;
}

// The service's status and process id: written by the service alone, read
// by the administrators, whose manager shows the service's state.
bool ReadableByAdministrators(int fd) { return GiveRootAccess(fd, kGroupReadableFileMode); }

// Replaced whole, so a reader never sees a half-written status.
win::DWORD WriteStatusFile(const std::wstring& name, const ServiceStatus& s) {
  char text[160];
  std::snprintf(text, sizeof text, "%u %u %u %u %u %u %u %ld\n", s.service_type, s.current_state,
                s.controls_accepted, s.win32_exit_code, s.service_specific_exit_code,
                s.check_point, s.wait_hint, static_cast<long>(getpid()));
  return ReplaceFileContents(RunFile(name, "status"), text, ReadableByAdministrators);
}

// ---- Running lock -------------------------------------------------------

struct flock WholeFileLock(short type) {
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

// Whether a process holds the service's lock. Tested without taking it, so a
// query never disturbs a service that is taking it at the same moment.
bool IsRunning(const std::wstring& name) {
  FileHandle fd(open(RunFile(name, "lock").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  struct flock lock = WholeFileLock(F_WRLCK);
  if (fcntl(fd.get(), F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

// ---- Registry -----------------------------------------------------------

win::DWORD OpenServiceKey(const std::wstring& name, Key* key) {
  if (name.empty()) return win::ERROR_INVALID_NAME;
  win::DWORD error = Key::Open(Hive::LocalMachine, ServiceKeyPath(name), key);
  if (error == win::ERROR_FILE_NOT_FOUND) return win::ERROR_SERVICE_DOES_NOT_EXIST;
  return error;
}

std::wstring StringValue(const Key& key, const wchar_t* name) {
  std::wstring text;
  (void)key.GetString(name, &text);
  return text;
}

std::uint32_t DwordValue(const Key& key, const wchar_t* name, std::uint32_t fallback) {
  std::uint32_t value = fallback;
  (void)key.GetDword(name, &value);
  return value;
}

// ---- Dispatcher state of this process -----------------------------------

struct Dispatcher {
  Mutex mutex;
  bool active GUARDED_BY(mutex) = false;
  std::wstring name GUARDED_BY(mutex);
  ControlHandler handler GUARDED_BY(mutex);
  bool stopped_reported GUARDED_BY(mutex) = false;
  // The starter's pipe, open until the service is ready or has ended.
  FileHandle ready GUARDED_BY(mutex);
};

Dispatcher& TheDispatcher() {
  static auto* d = new Dispatcher();
  return *d;
}

void Deliver(std::uint32_t control) {
  ControlHandler handler;
  {
    Dispatcher& dispatcher = TheDispatcher();
    MutexLock guard(dispatcher.mutex);
    handler = dispatcher.handler;
  }
  if (handler) handler(control);
}

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

// The starter's pipe carries two answers: the dispatcher's connection (0,
// or the error it failed with) and then the service's readiness (0); its
// end without the second says the service ended as it started.
void WriteAnswer(int fd, win::DWORD error) {
  std::uint32_t code = error;
  ssize_t written = write(fd, &code, sizeof code);
  (void)written;  // the starter treats a missing answer as a failed start
}

void WriteReady(int fd, win::DWORD error) {
  WriteAnswer(fd, error);
  close(fd);
}

// Waits for one answer on the starter's pipe until the deadline: false when
// the pipe ended without one or the time ran out (*timed_out).
bool ReadAnswer(int fd, std::chrono::steady_clock::time_point deadline, std::uint32_t* answer,
                bool* timed_out) {
  *timed_out = false;
  struct pollfd p{fd, POLLIN, 0};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int polled = poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) *timed_out = true;
    if (polled <= 0) return false;
    return read(fd, answer, sizeof *answer) == static_cast<ssize_t>(sizeof *answer);
  }
}

// Waits while a service that has reported STOPPED is still on its way out;
// ERROR_SERVICE_ALREADY_RUNNING when it runs on.
win::DWORD WaitUntilGone(const std::wstring& name, std::chrono::milliseconds timeout) {
  StoredStatus stored;
  auto end = std::chrono::steady_clock::now() + timeout;
  while (IsRunning(name)) {
    if (!ReadStatusFile(name, &stored) || stored.status.current_state != SERVICE_STOPPED ||
        std::chrono::steady_clock::now() > end) {
      return win::ERROR_SERVICE_ALREADY_RUNNING;
    }
    usleep(2000);
  }
  return win::ERROR_SUCCESS;
}

// Writes the control code into the dispatcher's FIFO.
win::DWORD WriteControl(const std::wstring& name, std::uint32_t control) {
  FileHandle fifo(open(RunFile(name, "control").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fifo.valid()) {
    return errno == ENXIO || errno == ENOENT ? win::ERROR_SERVICE_NOT_ACTIVE : LastErrno();
  }
  std::uint32_t code = control;
  if (write(fifo.get(), &code, sizeof code) != static_cast<ssize_t>(sizeof code)) {
    return LastErrno();
  }
  return win::ERROR_SUCCESS;
}

// The folder of the service's program, where its control program ktservicectl
// lies too.
std::string ProgramFolder(const ServiceConfig& config) {
  std::vector<std::string> args = SplitBinaryPath(config.binary_path);
  if (args.empty()) return ".";
  const std::size_t slash = args[0].rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : args[0].substr(0, slash);
}

systemd::UnitSpec UnitSpecOf(const std::wstring& name, const ServiceConfig& config) {
  systemd::UnitSpec spec;
  spec.service_name = name;
  spec.description = config.display_name.empty() ? name : config.display_name;
  spec.program_folder = ProgramFolder(config);
  spec.pid_file = RunFile(name, "pid");
  return spec;
}

}  // namespace

// ---- Control manager side -----------------------------------------------

win::DWORD CreateService(const std::wstring& name, const ServiceConfig& config) {
  InitializeRoot();
  Key key;
  if (OpenServiceKey(name, &key) == win::ERROR_SUCCESS) return win::ERROR_SERVICE_EXISTS;
  if (name.empty() || name.find(L'\\') != std::wstring::npos || name.find(L'/') != std::wstring::npos) {
    return win::ERROR_INVALID_NAME;
  }
  win::DWORD error = Key::Create(Hive::LocalMachine, ServiceKeyPath(name), &key);
  if (error != win::ERROR_SUCCESS) return error;
  const std::pair<const wchar_t*, std::uint32_t> dwords[] = {
      {L"Type", config.service_type},
      {L"Start", config.start_type},
      {L"ErrorControl", config.error_control}};
  for (const auto& [value_name, value] : dwords) {
    if ((error = key.SetDword(value_name, value)) != win::ERROR_SUCCESS) return error;
  }
  const std::pair<const wchar_t*, const std::wstring*> strings[] = {
      {L"ImagePath", &config.binary_path},
      {L"DisplayName", &config.display_name},
      {L"ObjectName", &config.start_name},
      {L"Description", &config.description}};
  for (const auto& [value_name, value] : strings) {
    if ((error = key.SetString(value_name, *value)) != win::ERROR_SUCCESS) return error;
  }
  if (config.start_type == SERVICE_AUTO_START) {
    error = systemd::InstallUnit(UnitSpecOf(name, config));
    if (error != win::ERROR_SUCCESS) {
      // A service that would not start with the machine is not installed.
      (void)systemd::RemoveUnit(name);
      (void)Key::DeleteTree(Hive::LocalMachine, ServiceKeyPath(name));
      return error;
    }
  }
  return win::ERROR_SUCCESS;
}

win::DWORD DeleteService(const std::wstring& name) {
  Key key;
  win::DWORD error = OpenServiceKey(name, &key);
  if (error != win::ERROR_SUCCESS) return error;
  if ((error = systemd::RemoveUnit(name)) != win::ERROR_SUCCESS) return error;
  return Key::DeleteTree(Hive::LocalMachine, ServiceKeyPath(name));
}

bool StartsThroughSystemd(const std::wstring& name) {
  return systemd::UnitInstalled(name) && systemd::Runs();
}

std::string ManualStartCommand(const std::wstring& name) {
  ServiceConfig config;
  (void)QueryServiceConfig(name, &config);
  return systemd::ManualCommand(ProgramFolder(config), "start", name);
}

std::string ManualStopCommand(const std::wstring& name) {
  ServiceConfig config;
  (void)QueryServiceConfig(name, &config);
  return systemd::ManualCommand(ProgramFolder(config), "stop", name);
}

win::DWORD OpenService(const std::wstring& name) {
  Key key;
  return OpenServiceKey(name, &key);
}

win::DWORD QueryServiceConfig(const std::wstring& name, ServiceConfig* config) {
  Key key;
  win::DWORD error = OpenServiceKey(name, &key);
  if (error != win::ERROR_SUCCESS) return error;
  config->service_type = DwordValue(key, L"Type", SERVICE_WIN32_OWN_PROCESS);
  config->start_type = DwordValue(key, L"Start", SERVICE_DEMAND_START);
  config->error_control = DwordValue(key, L"ErrorControl", SERVICE_ERROR_NORMAL);
  config->binary_path = StringValue(key, L"ImagePath");
  config->display_name = StringValue(key, L"DisplayName");
  config->start_name = StringValue(key, L"ObjectName");
  config->description = StringValue(key, L"Description");
  return win::ERROR_SUCCESS;
}

win::DWORD SetServiceDescription(const std::wstring& name, const std::wstring& text) {
  Key key;
  win::DWORD error = OpenServiceKey(name, &key);
  if (error != win::ERROR_SUCCESS) return error;
  return key.SetString(L"Description", text);
}

std::vector<std::string> SplitBinaryPath(const std::wstring& binary_path) {
  std::vector<std::string> parts;
  std::wstring current;
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < binary_path.size() && (binary_path[i] == L' ' || binary_path[i] == L'\t')) ++i;
  };
  skip_blanks();
  if (i < binary_path.size() && binary_path[i] == L'"') {
    for (++i; i < binary_path.size() && binary_path[i] != L'"'; ++i) {
      if (binary_path[i] == L'\\' && i + 1 < binary_path.size() && binary_path[i + 1] == L'\\') ++i;
      current += binary_path[i];
    }
    if (i < binary_path.size()) ++i;  // the closing quote
    parts.push_back(ToUtf8(current));
    current.clear();
  }
  for (;;) {
    skip_blanks();
    if (i >= binary_path.size()) break;
    while (i < binary_path.size() && binary_path[i] != L' ' && binary_path[i] != L'\t') {
      current += binary_path[i++];
    }
    parts.push_back(ToUtf8(current));
    current.clear();
  }
  return parts;
}

namespace {

// The checks every start makes first, through systemd or not.
win::DWORD CheckStartable(const std::wstring& name, std::chrono::milliseconds timeout,
                          ServiceConfig* config) {
  InitializeRoot();
  win::DWORD error = QueryServiceConfig(name, config);
  if (error != win::ERROR_SUCCESS) return error;
  if (config->start_type == SERVICE_DISABLED) return win::ERROR_SERVICE_DISABLED;
  return WaitUntilGone(name, timeout);
}

}  // namespace

win::DWORD StartService(const std::wstring& name, std::chrono::milliseconds timeout) {
  if (win::DWORD error = RootOnly(); error != win::ERROR_SUCCESS) return error;
  if (!StartsThroughSystemd(name)) return StartServiceProcess(name, timeout);
  ServiceConfig config;
  win::DWORD error = CheckStartable(name, timeout, &config);
  if (error != win::ERROR_SUCCESS) return error;
  return systemd::Start(name);
}

win::DWORD StartServiceProcess(const std::wstring& name, std::chrono::milliseconds timeout,
                               StartUntil until) {
  if (win::DWORD error = RootOnly(); error != win::ERROR_SUCCESS) return error;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  ServiceConfig config;
  win::DWORD error = CheckStartable(name, timeout, &config);
  if (error != win::ERROR_SUCCESS) return error;
  std::vector<std::string> args = SplitBinaryPath(config.binary_path);
  if (args.empty() || args[0].empty()) return win::ERROR_PATH_NOT_FOUND;
  if (access(args[0].c_str(), X_OK) != 0) return LastErrno();

  // Everything the child needs is built before fork: after it only
  // async-signal-safe calls are allowed.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with(std::string(kNameVariable) + "=") ||
        entry.starts_with(std::string(kReadyVariable) + "=")) {
      continue;
    }
    env_strings.emplace_back(entry);
  }
  env_strings.push_back(std::string(kNameVariable) + "=" + ToUtf8(name));
  env_strings.push_back(std::string(kReadyVariable) + "=" + std::to_string(kReadyFd));
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return LastErrno();
  FileHandle ready_read(ready[0]);
  FileHandle ready_write(ready[1]);
  FileHandle null_fd(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_fd.valid()) return LastErrno();

  pid_t child = fork();
  if (child < 0) return LastErrno();
  if (child == 0) {
    // Detached: a session of its own, and the intermediate process ends at
    // once so the service is nobody's child.
    setsid();
    pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    dup2(null_fd.get(), 0);
    dup2(null_fd.get(), 1);
    dup2(null_fd.get(), 2);
    dup2(ready_write.get(), kReadyFd);
    close_range(kReadyFd + 1, ~0U, 0);
    if (chdir("/") != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int child_status = 0;
  while (waitpid(child, &child_status, 0) < 0 && errno == EINTR) {
  }
  ready_write.Close();

  // The program answers once its dispatcher holds the running lock: 0, or
  // the reason it could not run. Silence means it never got that far.
  std::uint32_t answer = 0;
  bool timed_out = false;
  if (!ReadAnswer(ready_read.get(), deadline, &answer, &timed_out)) {
    return win::ERROR_SERVICE_REQUEST_TIMEOUT;
  }
  if (answer != win::ERROR_SUCCESS || until == StartUntil::kConnected) return answer;
  if (ReadAnswer(ready_read.get(), deadline, &answer, &timed_out)) return win::ERROR_SUCCESS;
  return timed_out ? win::ERROR_SERVICE_REQUEST_TIMEOUT : win::ERROR_PROCESS_ABORTED;
}

win::DWORD QueryServiceStatus(const std::wstring& name, ServiceStatus* status) {
  Key key;
  win::DWORD error = OpenServiceKey(name, &key);
  if (error != win::ERROR_SUCCESS) return error;
  // The lock is looked at before the status is read: a service that writes
  // STOPPED and exits between the two steps must not be taken for one that
  // vanished mid-run. Read after its exit, the status is its last word.
  const bool running = IsRunning(name);
  StoredStatus stored;
  bool have = ReadStatusFile(name, &stored);
  if (running) {
    *status = have ? stored.status : ServiceStatus{};
    if (!have) status->current_state = SERVICE_START_PENDING;
    return win::ERROR_SUCCESS;
  }
  *status = ServiceStatus{};
  // systemd may be starting it, or restarting it after a crash, before its
  // dispatcher has connected: a caller must not start it a second time.
  if (StartsThroughSystemd(name) && systemd::ActiveState(name) == "activating") {
    status->current_state = SERVICE_START_PENDING;
    return win::ERROR_SUCCESS;
  }
  if (have) {
    status->win32_exit_code = stored.status.win32_exit_code;
    status->service_specific_exit_code = stored.status.service_specific_exit_code;
    // A process that vanished without reporting STOPPED ended abnormally.
    if (stored.status.current_state != SERVICE_STOPPED) {
      status->win32_exit_code = win::ERROR_PROCESS_ABORTED;
      status->service_specific_exit_code = 0;
    }
  }
  return win::ERROR_SUCCESS;
}

int ServiceProcessId(const std::wstring& name) {
  if (!IsRunning(name)) return 0;
  StoredStatus stored;
  if (!ReadStatusFile(name, &stored)) return 0;
  return static_cast<int>(stored.pid);
}

win::DWORD ControlService(const std::wstring& name, std::uint32_t control,
                          ServiceStatus* status) {
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    if (win::DWORD error = RootOnly(); error != win::ERROR_SUCCESS) return error;
  }
  ServiceStatus current;
  win::DWORD error = QueryServiceStatus(name, &current);
  if (error != win::ERROR_SUCCESS) return error;
  if (!IsRunning(name) || current.current_state == SERVICE_STOPPED) {
    return win::ERROR_SERVICE_NOT_ACTIVE;
  }
  bool accepted = true;
  switch (control) {
    case SERVICE_CONTROL_STOP:
      accepted = (current.controls_accepted & SERVICE_ACCEPT_STOP) != 0;
      break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
      accepted = (current.controls_accepted & SERVICE_ACCEPT_PAUSE_CONTINUE) != 0;
      break;
    case SERVICE_CONTROL_INTERROGATE:
      break;
    default:
      // Shutdown comes from the system only; 128 to 255 are the service's own.
      accepted = control >= 128 && control <= 255;
      break;
  }
  if (!accepted) return ERROR_INVALID_SERVICE_CONTROL;
  if (current.current_state == SERVICE_START_PENDING ||
      current.current_state == SERVICE_STOP_PENDING) {
    return win::ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  }
  // A stop that bypassed systemd would leave it believing the service runs
  // (and restarting it as crashed); one it never started is stopped directly.
  if (control == SERVICE_CONTROL_STOP && StartsThroughSystemd(name) && systemd::IsActive(name)) {
    error = systemd::Stop(name);
  } else {
    error = WriteControl(name, control);
  }
  if (error != win::ERROR_SUCCESS) return error;
  if (status != nullptr) {
    // The handler reports its new state itself; give it a moment so that a
    // stop is seen as pending, as the caller expects to observe.
    for (int i = 0; i < 50; ++i) {
      (void)QueryServiceStatus(name, status);
      if (status->current_state != current.current_state) break;
      usleep(2000);
    }
  }
  return win::ERROR_SUCCESS;
}

win::DWORD StopServiceProcess(const std::wstring& name, std::uint32_t control,
                              std::chrono::milliseconds timeout) {
  if (win::DWORD error = RootOnly(); error != win::ERROR_SUCCESS) return error;
  ServiceStatus current;
  win::DWORD error = QueryServiceStatus(name, &current);
  if (error != win::ERROR_SUCCESS) return error;
  if (!IsRunning(name)) return win::ERROR_SERVICE_NOT_ACTIVE;
  const std::uint32_t needed = control == SERVICE_CONTROL_SHUTDOWN ? SERVICE_ACCEPT_SHUTDOWN
                               : control == SERVICE_CONTROL_STOP   ? SERVICE_ACCEPT_STOP
                                                                   : 0;
  // A service still starting has not said what it accepts yet; it gets the
  // control all the same, as the dispatcher delivers whatever arrives.
  if (current.current_state != SERVICE_START_PENDING && (current.controls_accepted & needed) == 0) {
    return ERROR_INVALID_SERVICE_CONTROL;
  }
  if ((error = WriteControl(name, control)) != win::ERROR_SUCCESS) return error;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (IsRunning(name)) {
    if (std::chrono::steady_clock::now() > end) return win::ERROR_SERVICE_REQUEST_TIMEOUT;
    usleep(10000);
  }
  return win::ERROR_SUCCESS;
}

// ---- Service side -------------------------------------------------------

void BlockSignals() {
  sigset_t set = TerminationSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A write past the file-size limit fails (EFBIG) like any other failed
  // write; it must not end the service with every job it holds.
  signal(SIGXFSZ, SIG_IGN);
}

void UnblockSignals() {
  sigset_t set = TerminationSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
}

win::DWORD StartServiceCtrlDispatcher(const std::function<void()>& service_main,
                                      const std::function<void(const std::wstring& line)>& log_error) {
  const char* name_env = std::getenv(kNameVariable);
  const char* ready_env = std::getenv(kReadyVariable);
  if (name_env == nullptr || ready_env == nullptr) {
    return win::ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
  }
  const std::wstring name = FromUtf8(name_env);
  int ready_fd = std::atoi(ready_env);
  // Programs the service starts are not services.
  unsetenv(kNameVariable);
  unsetenv(kReadyVariable);
  if (fcntl(ready_fd, F_SETFD, FD_CLOEXEC) != 0) return win::ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
  BlockSignals();
  InitializeRoot();

  // Administrators open it to see whether the service runs.
  FileHandle lock(OpenRootFile(RunFile(name, "lock"), O_RDWR, kSharedFileMode));
  struct flock whole = WholeFileLock(F_WRLCK);
  if (!lock.valid()) {
    win::DWORD error = LastErrno();
    WriteReady(ready_fd, error);
    return error;
  }
  if (fcntl(lock.get(), F_OFD_SETLK, &whole) != 0) {
    WriteReady(ready_fd, win::ERROR_SERVICE_ALREADY_RUNNING);
    return win::ERROR_SERVICE_ALREADY_RUNNING;
  }
  const std::string fifo_path = RunFile(name, "control");
  unlink(fifo_path.c_str());
  // Read and write, so the FIFO never reports end of file between writers.
  FileHandle fifo(OpenRootFifo(fifo_path, kSharedFileMode));
  sigset_t set = TerminationSet();
  FileHandle signals(signalfd(-1, &set, SFD_CLOEXEC));
  FileHandle ended(eventfd(0, EFD_CLOEXEC));
  if (!fifo.valid() || !signals.valid() || !ended.valid()) {
    win::DWORD error = LastErrno();
    WriteReady(ready_fd, error);
    return error;
  }
  {
    Dispatcher& dispatcher = TheDispatcher();
    MutexLock guard(dispatcher.mutex);
    dispatcher.active = true;
    dispatcher.name = name;
  }
  ServiceStatus pending;
  pending.current_state = SERVICE_START_PENDING;
  WriteStatusFile(name, pending);
  // Read by systemd once the starter has returned, so written before the
  // answer that lets the starter return.
  const std::string pid_path = RunFile(name, "pid");
  if (const win::DWORD error =
          ReplaceFileContents(pid_path, std::to_string(getpid()) + "\n", ReadableByAdministrators);
      error != win::ERROR_SUCCESS && log_error) {
    log_error(L"The service's process id file " + FromUtf8(pid_path) + L" cannot be written: error " +
              std::to_wstring(error) + L" " + SystemMessageText(error).value_or(L""));
  }
  WriteAnswer(ready_fd, win::ERROR_SUCCESS);
  {
    Dispatcher& dispatcher = TheDispatcher();
    MutexLock guard(dispatcher.mutex);
    dispatcher.ready = FileHandle(ready_fd);
  }

  std::thread service_thread([&] {
    service_main();
    std::uint64_t one = 1;
    ssize_t written = write(ended.get(), &one, sizeof one);
    (void)written;
  });

  for (;;) {
    struct pollfd fds[3] = {{ended.get(), POLLIN, 0},
                            {signals.get(), POLLIN, 0},
                            {fifo.get(), POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) continue;  // EINTR only: nothing else can fail here
    if (fds[0].revents != 0) break;
    if (fds[1].revents != 0) {
      struct signalfd_siginfo info;
      if (read(signals.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info) &&
          info.ssi_signo != SIGHUP) {
        Deliver(SERVICE_CONTROL_STOP);
      }
    }
    if (fds[2].revents != 0) {
      std::uint32_t code;
      while (read(fifo.get(), &code, sizeof code) == static_cast<ssize_t>(sizeof code)) {
        Deliver(code);
      }
    }
  }
  service_thread.join();

  bool reported;
  FileHandle never_ready;
  {
    Dispatcher& dispatcher = TheDispatcher();
    MutexLock guard(dispatcher.mutex);
    reported = dispatcher.stopped_reported;
    dispatcher.active = false;
    dispatcher.handler = nullptr;
    never_ready = std::move(dispatcher.ready);
  }
  if (!reported) {
    ServiceStatus stopped;
    WriteStatusFile(name, stopped);
  }
  unlink(fifo_path.c_str());
  unlink(pid_path.c_str());
  // Closed last, so a starter told that the service ended finds its final
  // status.
  never_ready.Close();
  return win::ERROR_SUCCESS;  // the lock goes with its descriptor
}

win::DWORD RegisterServiceCtrlHandler(const std::wstring& name, ControlHandler handler) {
  Dispatcher& dispatcher = TheDispatcher();
  MutexLock guard(dispatcher.mutex);
  if (!dispatcher.active) return win::ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
  dispatcher.handler = std::move(handler);
  return win::ERROR_SUCCESS;
}

win::DWORD ReportServiceReady() {
  Dispatcher& dispatcher = TheDispatcher();
  MutexLock guard(dispatcher.mutex);
  if (!dispatcher.active) return win::ERROR_INVALID_HANDLE;
  if (dispatcher.ready.valid()) {
    WriteAnswer(dispatcher.ready.get(), win::ERROR_SUCCESS);
    dispatcher.ready.Close();
  }
  return win::ERROR_SUCCESS;
}

win::DWORD SetServiceStatus(const ServiceStatus& status) {
  std::wstring name;
  {
    Dispatcher& dispatcher = TheDispatcher();
    MutexLock guard(dispatcher.mutex);
    if (!dispatcher.active) return win::ERROR_INVALID_HANDLE;
    name = dispatcher.name;
    if (status.current_state == SERVICE_STOPPED) dispatcher.stopped_reported = true;
  }
  return WriteStatusFile(name, status);
}

// ---- Termination signals without a dispatcher ---------------------------

struct TerminationSignals::Impl {
  FileHandle signals;
  FileHandle wake;
  std::thread thread;
};

TerminationSignals::TerminationSignals(std::function<void(int)> on_signal) : impl_(new Impl) {
  sigset_t set = TerminationSet();
  impl_->signals = FileHandle(signalfd(-1, &set, SFD_CLOEXEC));
  impl_->wake = FileHandle(eventfd(0, EFD_CLOEXEC));
  impl_->thread = std::thread([this, on_signal] {
    for (;;) {
      struct pollfd fds[2] = {{impl_->wake.get(), POLLIN, 0}, {impl_->signals.get(), POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[0].revents != 0) return;
      struct signalfd_siginfo info;
      if (read(impl_->signals.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        on_signal(static_cast<int>(info.ssi_signo));
      }
    }
  });
}

TerminationSignals::~TerminationSignals() {
  std::uint64_t one = 1;
  ssize_t written = write(impl_->wake.get(), &one, sizeof one);
  (void)written;
  impl_->thread.join();
  delete impl_;
}

}  // namespace platform::svc
