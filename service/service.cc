#include "service/service.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>

#include "common/event.h"
#include "common/exception.h"
#include "common/log.h"
#include "platform/com/activation.h"
#include "platform/root.h"
#include "platform/service_control.h"
#include "platform/text.h"
#include "service/mainloop.h"
#include "service/maintenance.h"
#include "service/servers.h"
#include "service/servicemanager.h"

namespace svc = platform::svc;

namespace {

// Set by ServiceMain when the service body ended by an error, so that the
// process reports the failure by its exit code as well as by its status.
std::atomic<bool> g_service_failed{false};

// Logs the error that ends an entry point. The log itself may be what fails
// (an account that cannot use the state root cannot take its mutex), and an
// exception out of a handler would end the program with an abort and no word
// of why: the text then goes to standard error, with the log's own failure.
void LogError(const std::wstring& text) {
  std::string failure;
  try {
    Log::Instance(false).Error(text);
    return;
  } catch (const Exception& e) {
    failure = platform::ToUtf8(e.Message());
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "Unknown exception in Log::Error";
  }
  const std::string lines = platform::ToUtf8(text) + "\n" + "The log could not be written: " +
                            failure + "\n";
  std::fputs(lines.c_str(), stderr);
}

// Runs the service body in the console until the stop event is set; the
// termination signals set it, so Ctrl+C stops the body cleanly.
void RunInForeground() {
  std::fputs("Running Kestrune service.\n", stdout);
  std::fflush(stdout);
  // Held for the whole run, so that a stop requested before the body has
  // opened the event is not lost with the setter's handle.
  EventServiceStop stop_requests;
  svc::TerminationSignals signals([](int) {
    EventServiceStop stop;
    stop.Set();
  });
  EnsureShippedServersRegistered();
  RunService();
}

void RunDispatcher() {
  win::DWORD error = svc::StartServiceCtrlDispatcher(ServiceMain, LogError);
  if (error != win::ERROR_SUCCESS) throw Exception(error, 160, L"service");
}

}  // namespace

std::wstring ServiceBinaryPath(const std::wstring& program_path) {
  std::wstring path = L"\"";
  for (wchar_t c : program_path) {
    path += c;
    if (c == L'\\') path += c;
  }
  return path + L"\"";
}

void InstallService() {
  // The service runs as root: anyone else would stop at the service
  // database, with a bare "Access is denied".
  if (geteuid() != 0) {
    throw Exception(L"Only root can install Kestrune: the service runs as root. Nothing was "
                    L"installed; run kt3service /Install as root.");
  }
  std::wstring program = platform::FromUtf8(platform::ExecutablePath());
  if (program.empty()) throw Exception(win::ERROR_FILE_NOT_FOUND, 113, L"service");
  // The job object and the script engine must be activatable before the
  // service takes a job.
  RegisterShippedServers();
  ServiceManager manager;
  NtService service(manager.CreateService(ServiceBinaryPath(program), kServiceName, kServiceName));
  // The description is a courtesy: a failure to set it changes nothing else.
  (void)svc::SetServiceDescription(service.Name(), kServiceDescription);
  if (!svc::StartsThroughSystemd(service.Name())) {
    const std::string line = "Kestrune will start with the machine only where systemd runs; "
                             "without it, start Kestrune with: " +
                             svc::ManualStartCommand(service.Name()) + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
  }
  service.Start();
}

int ServiceProgramMain(const std::vector<std::wstring>& args) {
  InstallStructuredExceptionTranslator();
  const std::wstring option = args.size() < 2 ? std::wstring() : args[1];
  // The maintenance switches are plain console commands: Ctrl+C ends them.
  const bool runs_service =
      option == L"/Foreground" || (option != L"/Install" && option != L"/Uninstall" &&
                                   option != L"/UpgradePorts" &&
                                   !((option == L"/Backup" || option == L"/Restore") &&
                                     args.size() == 3));
  if (!runs_service) svc::UnblockSignals();
  try {
    if (option == L"/Install") {
      InstallService();
    } else if (option == L"/Uninstall") {
      Uninstall(nullptr);
    } else if (option == L"/Foreground") {
      RunInForeground();
    } else if (option == L"/Backup" && args.size() == 3) {
      BackupSettings(args[2]);
    } else if (option == L"/Restore" && args.size() == 3) {
      RestoreSettings(args[2]);
    } else if (option == L"/UpgradePorts") {
      UpgradeLegacyPorts();
    } else {
      RunDispatcher();
      if (g_service_failed) return 1;
    }
  } catch (const Exception& e) {
    if (e.Code() == win::ERROR_SERVICE_EXISTS) return 0;
    LogError(e.Message());
    return 1;
  } catch (const std::exception& e) {
    LogError(platform::FromUtf8(e.what()));
    return 1;
  } catch (...) {
    LogError(L"Unknown exception in _tmain()");
    return 1;
  }
  return 0;
}

void ServiceMain() {
  InstallStructuredExceptionTranslator();
  std::uint32_t exit_code = 0;
  std::uint32_t specific_code = 0;
  try {
    platform::com::Apartment apartment;
    // Held before any control can arrive, so an early stop is not lost.
    EventServiceStop stop_requests;
    win::DWORD error = svc::RegisterServiceCtrlHandler(kDispatchName, ServiceControlHandler);
    if (error != win::ERROR_SUCCESS) throw Exception(error, 268, L"service");
    NotifySCM(svc::SERVICE_START_PENDING);
    NotifySCM(svc::SERVICE_RUNNING);
    EnsureShippedServersRegistered();
    RunService();
  } catch (const Exception& e) {
    LogError(e.Message());
    exit_code = win::ERROR_SERVICE_SPECIFIC_ERROR;
    specific_code = e.Code() != 0 ? e.Code() : 1;
  } catch (...) {
    LogError(L"Unknown exception in ServiceMain()");
    exit_code = win::ERROR_SERVICE_SPECIFIC_ERROR;
    specific_code = 1;
  }
  g_service_failed = exit_code != 0;
  NotifySCM(svc::SERVICE_STOP_PENDING, exit_code, specific_code);
  NotifySCM(svc::SERVICE_STOPPED, exit_code, specific_code);
}

void ServiceControlHandler(std::uint32_t control) {
  try {
    if (control != svc::SERVICE_CONTROL_STOP && control != svc::SERVICE_CONTROL_SHUTDOWN) return;
    NotifySCM(svc::SERVICE_STOP_PENDING);
    EventServiceStop stop;
    stop.Set();
  } catch (const Exception& e) {
    LogError(e.Message());
  } catch (...) {
    LogError(L"Unknown exception in ServiceControlHandler()");
  }
}

void NotifySCM(std::uint32_t state, std::uint32_t exit_code, std::uint32_t specific_code) {
  try {
    svc::ServiceStatus status;
    status.service_type = svc::SERVICE_WIN32_OWN_PROCESS;
    status.current_state = state;
    status.controls_accepted = svc::SERVICE_ACCEPT_STOP | svc::SERVICE_ACCEPT_SHUTDOWN;
    status.win32_exit_code = exit_code;
    status.service_specific_exit_code = specific_code;
    status.wait_hint = 30000;
    win::DWORD error = svc::SetServiceStatus(status);
    if (error != win::ERROR_SUCCESS) throw Exception(error, 335, L"service");
  } catch (const Exception& e) {
    LogError(e.Message());
  } catch (...) {
    LogError(L"Unknown exception in NotifySCM()");
  }
}
