// The service control manager as the installer and the manager program see
// it: create and open the service "Kestrune", start it and ask for its state.
//
// A service handle here is the service's name; NtService holds it. Every
// failure is thrown as Exception from the Windows error number.
#pragma once

#include <string>

#include "platform/service_control.h"

class ServiceManager {
 public:
  // Connects to the service database of this machine (the current root).
  ServiceManager();
  ServiceManager(const ServiceManager&) = delete;
  ServiceManager& operator=(const ServiceManager&) = delete;

  // Adds an automatically started service of its own process under the local
  // system account; returns its handle. ERROR_SERVICE_EXISTS (1073) when a
  // service of that name exists (line 39, file "servicemanager").
  std::wstring CreateService(const std::wstring& binary_path, const std::wstring& service_name,
                             const std::wstring& display_name);

  // The handle of an installed service (line 26, file "servicemanager").
  std::wstring OpenService(const std::wstring& service_name);
};

class NtService {
 public:
  explicit NtService(std::wstring handle) : name_(std::move(handle)) {}
  NtService(const NtService&) = delete;
  NtService& operator=(const NtService&) = delete;

  // Starts the service (line 21, file "ntservice").
  void Start();
  // The current state is STOPPED / START_PENDING (lines 58 and 100).
  bool IsStopped();
  bool IsStartPending();
  // Whether the service runs under the local system account: an empty
  // account name or exactly "LocalSystem".
  bool IsLocalSystem();

  const std::wstring& Name() const { return name_; }

 private:
  std::uint32_t CurrentState(unsigned line);
  std::wstring name_;
};
