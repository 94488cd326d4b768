/*
 * Wraps service-manager calls for the service in name_: starting it, reading its current state,
 * and reading whether it runs as the local system account. Any call that fails throws Exception
 * carrying that call's error code.
 */
#include "common/exception.h"
#include "service/servicemanager.h"

namespace svc = platform::svc;

void NtService::Start() {
  if (win::DWORD error = svc::StartService(name_); error != win::ERROR_SUCCESS) {
    throw Exception(error, 21, L"ntservice");
  }
}

// Shared by IsStopped and IsStartPending; each passes its own value to tag an Exception thrown
// here.
std::uint32_t NtService::CurrentState(unsigned line) {
  svc::ServiceStatus status;
  if (win::DWORD error = svc::QueryServiceStatus(name_, &status); error != win::ERROR_SUCCESS) {
    throw Exception(error, line, L"ntservice");
  }
  return status.current_state;
}

bool NtService::IsStopped() { return CurrentState(58) == svc::SERVICE_STOPPED; }

bool NtService::IsStartPending() { return CurrentState(100) == svc::SERVICE_START_PENDING; }

bool NtService::IsLocalSystem() {
  svc::ServiceConfig config;
  if (win::DWORD error = svc::QueryServiceConfig(name_, &config); error != win::ERROR_SUCCESS) {
    throw Exception(error, 75, L"ntservice");
  }
  // An empty start name is treated as LocalSystem too.
  return config.start_name.empty() || config.start_name == L"LocalSystem";
}
