// Service control: the service database and control channel of a machine.
//
// A service is a program registered under a name in the registry store
// (HKEY_LOCAL_MACHINE "SYSTEM\CurrentControlSet\Services\<name>"). Starting it
// runs the program detached (its own session, no terminal) with its
// dispatcher's connection in the environment; the program's dispatcher then
// runs the service main function on a thread of its own and delivers controls
// to the control handler on the process's main thread.
//
// systemd: a service installed with automatic start gets a systemd unit
// (platform/systemd.h), which starts it with the machine and turns the
// machine's shutdown into the shutdown control. Where that unit is installed
// for this state root and systemd runs, StartService and the stop control go
// through systemd, so systemd always knows the service's process and
// `systemctl status` agrees with QueryServiceStatus (both see the same
// process, which reports its state here as always).
//
// State files live under RunPath():
//   service.<name>.lock     held (an open-file-description lock) by the running
//                           service process for its whole life, so a crashed
//                           service counts as stopped at once
//   service.<name>.status   the last status the service reported
//   service.<name>.control  a FIFO the dispatcher reads control codes from
//   service.<name>.pid      the running service's process id, for systemd
// The lock and the FIFO are the administrators' group's too; the status and
// the process id are the service's, readable by the group, so a manager run
// by an administrator who is not root sees the service's real state.
//
// Every call returns a Windows error number (ERROR_SUCCESS on success):
// 1060 no such service, 1073 it exists already, 1056 it is already running,
// 1062 it is not running, 1052 it does not accept the control, 1061 it
// cannot accept controls now, 1053 it did not reach its dispatcher in time,
// 1063 the dispatcher runs in a process the control manager did not start.
//
// Starting and stopping are root's: the service runs as root whoever starts
// it, and a stop would leave the print jobs of every account waiting. Every
// start and stop below answers 5 (access denied) to anyone else before it
// does anything; systemd is not asked either.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/winerror.h"

namespace platform::svc {

// Current states, with the Windows numbers.
inline constexpr std::uint32_t SERVICE_STOPPED = 1;
inline constexpr std::uint32_t SERVICE_START_PENDING = 2;
inline constexpr std::uint32_t SERVICE_STOP_PENDING = 3;
inline constexpr std::uint32_t SERVICE_RUNNING = 4;
inline constexpr std::uint32_t SERVICE_CONTINUE_PENDING = 5;
inline constexpr std::uint32_t SERVICE_PAUSE_PENDING = 6;
inline constexpr std::uint32_t SERVICE_PAUSED = 7;

// Control codes.
inline constexpr std::uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr std::uint32_t SERVICE_CONTROL_PAUSE = 2;
inline constexpr std::uint32_t SERVICE_CONTROL_CONTINUE = 3;
inline constexpr std::uint32_t SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr std::uint32_t SERVICE_CONTROL_SHUTDOWN = 5;

// Bits of ServiceStatus::controls_accepted.
inline constexpr std::uint32_t SERVICE_ACCEPT_STOP = 1;
inline constexpr std::uint32_t SERVICE_ACCEPT_PAUSE_CONTINUE = 2;
inline constexpr std::uint32_t SERVICE_ACCEPT_SHUTDOWN = 4;

// Service types, start types and error controls.
inline constexpr std::uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr std::uint32_t SERVICE_AUTO_START = 2;
inline constexpr std::uint32_t SERVICE_DEMAND_START = 3;
inline constexpr std::uint32_t SERVICE_DISABLED = 4;
inline constexpr std::uint32_t SERVICE_ERROR_NORMAL = 1;

// The Windows number for a control the service does not accept.
inline constexpr win::DWORD ERROR_INVALID_SERVICE_CONTROL = 1052;

// The registry key below HKEY_LOCAL_MACHINE that holds the service entries.
inline constexpr const wchar_t* kServicesKey = L"SYSTEM\\CurrentControlSet\\Services";

struct ServiceConfig {
  std::uint32_t service_type = SERVICE_WIN32_OWN_PROCESS;
  std::uint32_t start_type = SERVICE_DEMAND_START;
  std::uint32_t error_control = SERVICE_ERROR_NORMAL;
  // The command line: the program path in double quotes, optionally followed
  // by blank-separated arguments. Inside the quotes "\\" stands for one
  // backslash, as the installer writes every backslash of the path twice.
  std::wstring binary_path;
  std::wstring display_name;
  // The account; empty means the local system account (the account that
  // starts the service, as no account switch happens here).
  std::wstring start_name;
  std::wstring description;
};

struct ServiceStatus {
  std::uint32_t service_type = SERVICE_WIN32_OWN_PROCESS;
  std::uint32_t current_state = SERVICE_STOPPED;
  std::uint32_t controls_accepted = 0;
  std::uint32_t win32_exit_code = 0;
  std::uint32_t service_specific_exit_code = 0;
  std::uint32_t check_point = 0;
  std::uint32_t wait_hint = 0;
};

// ---- The control manager's side (installers, the manager) -----------------

// Adds the service; 1073 when a service of that name exists. With automatic
// start it also writes and enables the service's systemd unit (even where
// systemd does not run, so the machine starts it once systemd does); when
// that fails the service is not added.
[[nodiscard]] win::DWORD CreateService(const std::wstring& name, const ServiceConfig& config);
// Removes the service's entry and disables and removes its systemd unit. A
// running service keeps running.
[[nodiscard]] win::DWORD DeleteService(const std::wstring& name);
// ERROR_SUCCESS when the service exists, 1060 otherwise.
[[nodiscard]] win::DWORD OpenService(const std::wstring& name);
[[nodiscard]] win::DWORD QueryServiceConfig(const std::wstring& name, ServiceConfig* config);
// Changes only the description.
[[nodiscard]] win::DWORD SetServiceDescription(const std::wstring& name, const std::wstring& text);

// Starts the service's program detached and returns once its dispatcher has
// connected (the state is then START_PENDING or later). 5 for anyone but
// root; 1056 when it runs already; 1053 when the program ended or did not
// connect within the time-out. Where StartsThroughSystemd, systemd starts it
// (systemctl start, which runs the unit's start command, StartServiceProcess);
// 5 also when systemd refuses.
[[nodiscard]] win::DWORD StartService(const std::wstring& name,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Sends a control code and returns the status as it stands afterwards. The
// stop control is root's (5 for anyone else); it goes through systemd
// (systemctl stop, whose stop command delivers it) where StartsThroughSystemd
// and systemd holds the unit active.
[[nodiscard]] win::DWORD ControlService(const std::wstring& name, std::uint32_t control,
                                        ServiceStatus* status);

// Whether the service's start and stop go through systemd: its unit is
// installed for this state root and systemd runs on this machine.
bool StartsThroughSystemd(const std::wstring& name);

// Shell commands that start and stop the service by hand as its systemd
// unit does, for a machine where systemd does not run.
std::string ManualStartCommand(const std::wstring& name);
std::string ManualStopCommand(const std::wstring& name);

// The current status. A service whose process is gone counts as STOPPED; one
// that ended without reporting STOPPED has the exit code 1067. Where
// StartsThroughSystemd and systemd is starting the service (or restarting it
// after a crash) before its dispatcher has connected, START_PENDING.
[[nodiscard]] win::DWORD QueryServiceStatus(const std::wstring& name, ServiceStatus* status);

// The process id of the running service; 0 when it is not running.
int ServiceProcessId(const std::wstring& name);

// ---- What the service's systemd unit runs (ktservicectl) --------------------

// How far a start goes before it returns.
enum class StartUntil {
  kConnected,  // the dispatcher has connected
  // The service has said it is ready (ReportServiceReady), so it did not end
  // as it started; 1067 when its process ended before.
  kReady,
};

// Starts the program directly, never through systemd; otherwise as
// StartService. The time-out counts from the start, whatever `until`.
[[nodiscard]] win::DWORD StartServiceProcess(
    const std::wstring& name, std::chrono::milliseconds timeout = std::chrono::seconds(30),
    StartUntil until = StartUntil::kConnected);
// Delivers SERVICE_CONTROL_STOP, or SERVICE_CONTROL_SHUTDOWN (which only the
// system may send: the unit's stop command does while the machine shuts
// down), directly, and waits until the service's process has ended. 5 for
// anyone but root, 1062 when it is not running, 1052 when it does not accept
// the control, 1053 when it is still running at the time-out.
[[nodiscard]] win::DWORD StopServiceProcess(const std::wstring& name, std::uint32_t control,
                                            std::chrono::milliseconds timeout);

// ---- The service's side -----------------------------------------------------

// Blocks the termination signals (SIGTERM, SIGINT, SIGHUP) in the calling
// thread and ignores SIGPIPE and SIGXFSZ (a write then fails instead). Call it first in main, before any thread starts, so every
// thread inherits the mask and the signals are received in one place only
// (the dispatcher's loop or a TerminationSignals object).
void BlockSignals();
// Undoes BlockSignals for the calling thread (and the threads it starts
// later): for a program that turns out to run as a plain console command.
void UnblockSignals();

// Runs the service: connects to the control manager, starts service_main on a
// new thread and delivers controls (and SIGTERM as SERVICE_CONTROL_STOP) to
// the registered handler on the calling thread until service_main returns.
// 1063 when this process was not started by StartService. A failure the
// service runs on after, such as its process id file for systemd that
// could not be written (systemd then sees a start that never came), is
// said to log_error with its error's text.
[[nodiscard]] win::DWORD StartServiceCtrlDispatcher(
    const std::function<void()>& service_main,
    const std::function<void(const std::wstring& line)>& log_error = {});

using ControlHandler = std::function<void(std::uint32_t control)>;

// Registers the handler of the dispatcher's service; called by service_main.
// 1063 outside a dispatcher.
[[nodiscard]] win::DWORD RegisterServiceCtrlHandler(const std::wstring& name,
                                                    ControlHandler handler);

// Records the service's status for QueryServiceStatus. 6 (invalid handle)
// outside a dispatcher.
[[nodiscard]] win::DWORD SetServiceStatus(const ServiceStatus& status);

// Says that the service has set itself up and waits for its work, which
// ends a start that waits until it is ready (StartUntil::kReady). Its
// status says RUNNING earlier, before the service has opened what it needs,
// so only this tells that it did not end as it started. Said once; 6
// outside a dispatcher.
win::DWORD ReportServiceReady();

// Receives the termination signals (blocked by BlockSignals) for a program
// that runs without the dispatcher, such as a service body in the console:
// on_signal runs on a thread of its own for each signal until destruction.
class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void(int signal)> on_signal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  struct Impl;
  Impl* impl_;
};

// Splits a service command line (see ServiceConfig::binary_path) into the
// program path and its arguments.
std::vector<std::string> SplitBinaryPath(const std::wstring& binary_path);

}  // namespace platform::svc
