// The manager's service control over this machine's service database
// (platform/service_control.h).
//
// The service runs as root, and only root starts it (platform/
// service_control.h). An administrator who is not root is refused before
// anything is done, with a text naming the command to run as root:
// systemd's start of the unit where systemd runs it, else the start its
// unit would run, by hand.
#pragma once

#include <functional>
#include <string>

#include "common/exception.h"
#include "manager/seams/seams.h"

namespace manager {

// What decides who may start the service and how; the defaults ask the
// running process and the machine. Tests replace them.
struct StartPrivileges {
  std::function<bool()> is_root;
  // The command an administrator runs as root to start the service.
  std::function<std::string(const std::wstring& name)> root_command;

  static StartPrivileges OfThisProcess();
};

class ServiceControlAdapter final : public IServiceControl {
 public:
  ServiceControlAdapter() : privileges_(StartPrivileges::OfThisProcess()) {}
  explicit ServiceControlAdapter(StartPrivileges privileges) : privileges_(std::move(privileges)) {}

  // kNotInstalled for 1060; other failures throw Exception from the error
  // (file "ntservice", line 58).
  ServiceState Query(const std::wstring& service_name) override;
  // Returns once the service's program has started (start pending or later).
  // Throws Exception from the error (file "ntservice", line 21), or with the
  // refusal text for an administrator who is not root.
  void Start(const std::wstring& service_name) override;
  // True for the local system account (no account, or "LocalSystem"
  // exactly), which here is root. Failures throw Exception from the error
  // (file "ntservice", line 75).
  bool IsLocalSystem(const std::wstring& service_name) override;

 private:
  // The refusal for an administrator who is not root.
  Exception Refusal(const std::wstring& service_name) const;

  StartPrivileges privileges_;
};

}  // namespace manager
