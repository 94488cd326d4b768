/*
 * Wraps the platform's service-control calls. The constructor prepares the current root, and each
 * method turns a non-success error into Exception with its line and source "servicemanager". On
 * success each method returns the service's name as its handle.
 */
#include "service/servicemanager.h"

#include "common/exception.h"
#include "platform/root.h"

namespace svc = platform::svc;

ServiceManager::ServiceManager() { platform::InitializeRoot(); }

std::wstring ServiceManager::CreateService(const std::wstring& binary_path,
                                           const std::wstring& service_name,
                                           const std::wstring& display_name) {
  svc::ServiceConfig config;
  config.service_type = svc::SERVICE_WIN32_OWN_PROCESS;
  // Starts automatically, with normal error control. An existing name comes back as
  // ERROR_SERVICE_EXISTS, which ServiceProgramMain turns into exit code 0.
  config.start_type = svc::SERVICE_AUTO_START;
  config.error_control = svc::SERVICE_ERROR_NORMAL;
  config.binary_path = binary_path;
  config.display_name = display_name;
  if (win::DWORD error = svc::CreateService(service_name, config); error != win::ERROR_SUCCESS) {
    throw Exception(error, 39, L"servicemanager");
  }
  return service_name;
}

std::wstring ServiceManager::OpenService(const std::wstring& service_name) {
  if (win::DWORD error = svc::OpenService(service_name); error != win::ERROR_SUCCESS) {
    throw Exception(error, 26, L"servicemanager");
  }
  return service_name;
}
