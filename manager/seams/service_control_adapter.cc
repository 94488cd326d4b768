#include "manager/seams/service_control_adapter.h"

#include <unistd.h>

#include "common/exception.h"
#include "platform/root.h"
#include "platform/service_control.h"
#include "platform/systemd.h"
#include "platform/text.h"

namespace svc = platform::svc;

namespace manager {
namespace {

// The local system account's name in a service's configuration.
constexpr const wchar_t* kLocalSystem = L"LocalSystem";

// What root runs to start the service: systemd's start of its unit where
// systemd starts it, else the start its unit would run, by hand.
std::string RootStartCommand(const std::wstring& name) {
  if (svc::StartsThroughSystemd(name)) {
    return "sudo systemctl start " + platform::systemd::UnitName(name);
  }
  return "sudo env " + svc::ManualStartCommand(name);
}

}  // namespace

StartPrivileges StartPrivileges::OfThisProcess() {
  StartPrivileges p;
  p.is_root = [] { return geteuid() == 0; };
  p.root_command = RootStartCommand;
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
  // The service control refuses it too (error 5); the refusal says what to do.
  if (!privileges_.is_root()) throw Refusal(service_name);
  const win::DWORD error = svc::StartService(service_name);
  if (error != win::ERROR_SUCCESS) throw Exception(error, 21, L"ntservice");
}

Exception ServiceControlAdapter::Refusal(const std::wstring& service_name) const {
  return Exception(L"The " + service_name +
                   L" service runs as root, so only root starts and stops it. "
                   L"Run this command as root, then start the manager again:\n" +
                   platform::FromUtf8(privileges_.root_command(service_name)));
}

bool ServiceControlAdapter::IsLocalSystem(const std::wstring& service_name) {
  svc::ServiceConfig config;
  const win::DWORD error = svc::QueryServiceConfig(service_name, &config);
  if (error != win::ERROR_SUCCESS) throw Exception(error, 75, L"ntservice");
  return config.start_name.empty() || config.start_name == kLocalSystem;
}

}  // namespace manager
