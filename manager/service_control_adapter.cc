#include "manager/service_control_adapter.h"

#include <unistd.h>

#include "common/exception.h"
#include "platform/root.h"
#include "platform/service_control.h"
#include "platform/text.h"

namespace svc = platform::svc;

namespace manager {
namespace {

// The local system account's name in a service's configuration.
constexpr const wchar_t* kLocalSystem = L"LocalSystem";

// Quotes a word for a shell command line shown to a person.
std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

// Root running this manager starts the service directly, with the same root.
std::string ManagerAsRootCommand(const std::wstring&) {
  return "sudo env KESTRUNE_ROOT=" + ShellQuoted(platform::RootPath()) + " " +
         ShellQuoted(platform::ExecutablePath());
}

}  // namespace

StartPrivileges StartPrivileges::OfThisProcess() {
  StartPrivileges p;
  p.is_root = [] { return geteuid() == 0; };
  p.through_systemd = [](const std::wstring&) { return false; };
  p.root_command = ManagerAsRootCommand;
  return p;
}

ServiceState ServiceControlAdapter::Query(const std::wstring& service_name) {
  svc::ServiceStatus status;
  const win::DWORD error = svc::QueryServiceStatus(service_name, &status);
  if (error == win::ERROR_SERVICE_DOES_NOT_EXIST) return ServiceState::kNotInstalled;
  if (error != win::ERROR_SUCCESS) throw Exception(error, 58, L"ntservice");
  switch (status.current_state) {
    case svc::SERVICE_STOPPED: return ServiceState::kStopped;
    case svc::SERVICE_START_PENDING: return ServiceState::kStartPending;
    case svc::SERVICE_RUNNING: return ServiceState::kRunning;
    default: return ServiceState::kOther;
  }
}

void ServiceControlAdapter::Start(const std::wstring& service_name) {
  if (!privileges_.is_root() && !privileges_.through_systemd(service_name)) {
    throw Exception(L"The " + service_name +
                    L" service runs as root, so only root can start it on this machine. "
                    L"Run this command as root, then start the manager again:\n" +
                    platform::FromUtf8(privileges_.root_command(service_name)));
  }
  const win::DWORD error = svc::StartService(service_name);
  if (error != win::ERROR_SUCCESS) throw Exception(error, 21, L"ntservice");
}

bool ServiceControlAdapter::IsLocalSystem(const std::wstring& service_name) {
  svc::ServiceConfig config;
  const win::DWORD error = svc::QueryServiceConfig(service_name, &config);
  if (error != win::ERROR_SUCCESS) throw Exception(error, 75, L"ntservice");
  return config.start_name.empty() || config.start_name == kLocalSystem;
}

}  // namespace manager
