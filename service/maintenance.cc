#include "service/maintenance.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "common/drivers.h"
#include "common/event.h"
#include "common/exception.h"
#include "common/files.h"
#include "common/printers/printers.h"
#include "common/printers/smartprinterhandle.h"
#include "common/settings.h"
#include "common/stringtools.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/process_watch.h"
#include "platform/service_control.h"
#include "platform/spooler/despooler.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"
#include "platform/wait.h"
#include "service/service.h"

namespace spooler = platform::spooler;
namespace svc = platform::svc;

namespace {

// The wait hint the service reports while it stops.
constexpr std::chrono::seconds kStopWait{30};
// How long ktspoold is given to end after each signal, in milliseconds.
constexpr win::DWORD kSpoolerEndWait = 10000;

constexpr const wchar_t* kUninstallRefusal =
    L"Only root can uninstall Kestrune: it stops the service and the spooler ktspoold, which run "
    L"as root. Nothing was removed; run kt3service /Uninstall as root.";

const wchar_t* const kLegacyMonitors[] = {L"Kestrune 3", L"Kestrune 4", L"Kestrune Redirect"};
constexpr const wchar_t* kVirtualPrinterComment = L"Kestrune - Virtual Printer";

void Print(const std::wstring& text) {
  std::fputs(platform::ToUtf8(text).c_str(), stdout);
  std::fflush(stdout);
}

std::vector<spooler::PortInfo2> EnumPorts(unsigned line, const wchar_t* file) {
  std::vector<spooler::PortInfo2> ports;
  if (win::DWORD error = spooler::EnumPorts(&ports); error != win::ERROR_SUCCESS) {
    throw Exception(error, line, file);
  }
  return ports;
}

bool IsPipePort(const spooler::PortInfo2& port) {
  return port.monitor_name == spooler::kLocalMonitorName &&
         port.port_name.starts_with(kPipePortPrefix);
}

}  // namespace

void BackupSettings(const std::wstring& path) {
  Print(L"Backing up to " + path + L"\n");
  Settings settings;
  settings.Load();
  settings.StoreInstalledDriverNames();
  settings.Save(path);
}

void RestoreSettings(const std::wstring& path) {
  Print(L"Reading backup file.\n");
  Settings settings;
  settings.Load(path);
  Print(L"Checking installed drivers.\n");
  Drivers drivers;
  for (const auto& port : settings.ports().ports()) {
    if (!drivers.Contains(port->DriverName())) {
      throw Exception(L"Printer driver " + port->DriverName() + L" does not exist.");
    }
  }
  Print(L"Deleting existing Kestrune virtual printers.\n");
  DeleteVirtualPrinters(nullptr);
  settings.SaveAndNotify();
  Print(L"Creating new Kestrune virtual printers.\n");
  for (const auto& port : settings.ports().ports()) {
    const std::wstring name = port->Name();
    AddPipePort(kPipePortPrefix + name);
    spooler::PrinterInfo2 info;
    info.printer_name = name;
    info.port_name = kPipePortPrefix + name;
    info.driver_name = port->DriverName();
    info.comment = kVirtualPrinterComment;
    info.print_processor = spooler::kPrintProcessor;
    info.attributes = spooler::PRINTER_ATTRIBUTE_QUEUED | spooler::PRINTER_ATTRIBUTE_RAW_ONLY;
    spooler::PrinterHandle handle = nullptr;
    if (win::DWORD error = spooler::AddPrinter(info, &handle); error != win::ERROR_SUCCESS) {
      throw Exception(error, 90, L"service");
    }
    spooler::ClosePrinter(handle);
  }
  // A running service loaded the configuration at the signal above, while
  // the printers were still being made, and added listeners for the ports
  // that existed then; it adds the others only at its next reload.
  EventLoadConfig load_config;
  load_config.Set();
}

void Uninstall(WindowHandle parent) {
  // Its last steps, the service's stop and the end of ktspoold, are root's.
  // An administrator who is not root could take every printer and port
  // before failing at them, leaving the service installed with nothing to
  // serve: so nothing is done.
  if (geteuid() != 0) throw Exception(kUninstallRefusal);
  RemoveVirtualPrinters();
  RemovePipePorts(parent);
  RemoveService();
  // Only once the service has stopped: its keeper would start it again.
  StopSpooler();
}

void StopSpooler() {
  const std::unique_ptr<platform::ProcessWatch> serving = spooler::WatchDespooler();
  if (serving == nullptr) return;
  Print(L"Stopping the spooler ktspoold.\n");
  platform::Waitable* ended[] = {serving.get()};
  // The store and the jobs survive any end of ktspoold: a job cut off while
  // it was sent goes out again with the next one. So an end that the
  // request does not bring within its time is forced.
  for (const int signal : {SIGTERM, SIGKILL}) {
    if (!serving->Signal(signal) && platform::GetLastError() != win::ERROR_INVALID_PARAMETER) {
      throw Exception(platform::GetLastError(), 94, L"uninstall");
    }
    if (platform::WaitForAny(ended, kSpoolerEndWait) == platform::WAIT_OBJECT_0) return;
  }
  throw Exception(L"The spooler ktspoold did not end.");
}

void RemoveService() {
  if (svc::OpenService(kServiceName) != win::ERROR_SUCCESS) return;
  svc::ServiceStatus status;
  if (svc::ControlService(kServiceName, svc::SERVICE_CONTROL_STOP, &status) ==
      win::ERROR_SUCCESS) {
    // As long as the service asks for at most (its wait hint); a service that
    // is still stopping then loses its entry all the same and ends alone.
    const auto end = std::chrono::steady_clock::now() + kStopWait;
    while (svc::QueryServiceStatus(kServiceName, &status) == win::ERROR_SUCCESS &&
           status.current_state != svc::SERVICE_STOPPED &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (win::DWORD error = svc::DeleteService(kServiceName); error != win::ERROR_SUCCESS) {
    throw Exception(error, 66, L"uninstall");
  }
}

void RemoveVirtualPrinters() {
  Print(L"Removing Kestrune printers.\n");
  for (const auto& name : GetPrinterNames(true)) {
    Print(L"Removing printer " + name + L"\n");
    SmartPrinterHandle printer(name, spooler::PRINTER_ALL_ACCESS);
    printer.DeletePrinter();
  }
}

void RemovePipePorts(WindowHandle parent) {
  Print(L"Removing Kestrune ports.\n");
  const std::vector<std::wstring> printers = GetPrinterNames(true);
  for (const auto& port : EnumPorts(47, L"uninstall")) {
    if (!IsPipePort(port)) continue;
    bool in_use = std::any_of(printers.begin(), printers.end(), [&](const std::wstring& printer) {
      return kPipePortPrefix + printer == port.port_name;
    });
    if (in_use) continue;
    Print(L"Removing port " + port.port_name + L"\n");
    DeletePortWithRetry(parent, port.port_name);
  }
}

std::vector<std::wstring> GetLegacyPorts() {
  std::vector<std::wstring> names;
  for (const auto& port : EnumPorts(162, L"upgrade_legacy_ports")) {
    for (const wchar_t* monitor : kLegacyMonitors) {
      if (port.monitor_name == monitor) names.push_back(port.port_name);
    }
  }
  return names;
}

std::vector<std::wstring> GetPipePorts() {
  std::vector<std::wstring> names;
  for (const auto& port : EnumPorts(196, L"upgrade_legacy_ports")) {
    if (IsPipePort(port)) names.push_back(port.port_name);
  }
  return names;
}

void UpgradeLegacyPorts() {
  Print(L"Upgrading legacy ports, please wait for this to finish.\n");
  const std::vector<std::wstring> legacy = GetLegacyPorts();
  const std::vector<std::wstring> existing = GetPipePorts();
  for (const auto& port : legacy) {
    if (std::find(existing.begin(), existing.end(), kPipePortPrefix + port) == existing.end()) {
      AddPipePort(kPipePortPrefix + port);
    }
  }
  std::vector<spooler::PrinterInfo2> printers;
  if (win::DWORD error = spooler::EnumPrinters(&printers); error != win::ERROR_SUCCESS) {
    throw Exception(error, 54, L"upgrade_legacy_ports");
  }
  // With no printers there is nothing to move, but the legacy files and
  // monitors still go and a running service is still told.
  for (const auto& printer : printers) {
    std::vector<std::wstring> pieces = SplitAtCommas(printer.port_name);
    bool replaced = false;
    for (auto& piece : pieces) {
      if (std::find(legacy.begin(), legacy.end(), piece) != legacy.end()) {
        piece = kPipePortPrefix + piece;
        replaced = true;
      }
    }
    if (!replaced) continue;
    spooler::PrinterInfo2 info = printer;
    info.port_name = JoinWithCommas(pieces);
    SmartPrinterHandle handle(printer.printer_name, spooler::PRINTER_ACCESS_ADMINISTER);
    if (win::DWORD error = spooler::SetPrinter(handle.Handle(), info); error != win::ERROR_SUCCESS) {
      throw Exception(error, 87, L"upgrade_legacy_ports");
    }
  }
  try {
    (void)platform::DeleteFile(platform::ToUtf8(GetPortsFilePath()));
  } catch (const Exception&) {
    // No configuration path: there is no ports file to delete either.
  }
  for (const wchar_t* monitor : kLegacyMonitors) (void)spooler::DeleteMonitor(monitor);
  EventLoadConfig load_config;
  load_config.Set();
}
