/*
 * Administers printers and ports over the local spooler, identifying virtual printers by the pipe
 * port prefix at the start of their port list. DeleteVirtualPrinters removes the printers first,
 * through SmartPrinterHandle, and only then the pipe ports, so no deleted printer is still on a
 * port being removed. Port additions and deletions report failures under the upgrade file name,
 * and enumerations under "printers".
 */
#include "common/printers/printers.h"

#include <algorithm>

#include "common/exception.h"
#include "common/log.h"
#include "common/stringtools.h"
#include "platform/text.h"

namespace sp = platform::spooler;

namespace {

constexpr const wchar_t* kFile = L"printers";
constexpr unsigned kLineEnumPrinters = 260;
constexpr unsigned kLineEnumPorts = 312;
constexpr unsigned kLineAddPort = 122;
constexpr unsigned kLineDeletePort = 137;
constexpr const wchar_t* kPortFile = L"upgrade_legacy_ports";

constexpr int kDeletePortTries = 30;
constexpr std::uint32_t kDeletePortSleepMs = 1000;

}  // namespace

bool IsPipePortList(const std::wstring& port_list) {
  // rfind starting at 0 can only match at the start. A list beginning "LPT1:," fails even when the
  // prefix appears later in it.
  return port_list.rfind(kPipePortPrefix, 0) == 0;
}

std::vector<std::wstring> GetPrinterNames(bool virtual_only) {
  std::vector<sp::PrinterInfo2> printers;
  if (win::DWORD error = sp::EnumPrinters(&printers)) {
    throw Exception(error, kLineEnumPrinters, kFile);
  }
  std::vector<std::wstring> names;
  for (const sp::PrinterInfo2& printer : printers) {
    if (!virtual_only || IsPipePortList(printer.port_name)) names.push_back(printer.printer_name);
  }
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    // Sorting happens after filtering, so the virtual-only names keep the same relative order as
    // in the full list.
    return platform::CompareUtf16(a, b) < 0;
  });
  return names;
}

void DeleteVirtualPrinters(WindowHandle owner, const Sleeper& sleep) {
  for (const std::wstring& name : GetPrinterNames(true)) {
    // Full access is what DeletePrinter needs. Each handle closes at the end of its iteration,
    // even when the deletion throws.
    SmartPrinterHandle printer(name, sp::PRINTER_ALL_ACCESS);
    printer.DeletePrinter(sleep);
  }
  std::vector<sp::PortInfo2> ports;
  if (win::DWORD error = sp::EnumPorts(&ports)) throw Exception(error, kLineEnumPorts, kFile);
  for (const sp::PortInfo2& port : ports) {
    // Ports of other monitors are skipped even when their name starts with the prefix.
    if (port.monitor_name == sp::kLocalMonitorName && IsPipePortList(port.port_name)) {
      DeletePortWithRetry(owner, port.port_name, sleep);
    }
  }
}

bool IsXpsPipelineDriver(const std::wstring& printer_name) {
  SmartPrinterHandle printer(printer_name, sp::PRINTER_ACCESS_USE);
  sp::DriverInfo3 driver;
  // A driver record that cannot be read yields false rather than raising.
  if (sp::GetPrinterDriver(printer.Handle(), &driver) != win::ERROR_SUCCESS) return false;
  return std::any_of(driver.dependent_files.begin(), driver.dependent_files.end(),
                     [](const std::wstring& file) {
                       // Lowering the name first makes the match case-insensitive, so
                       // "Foo-PipelineConfig.xml" matches.
                       return ToLower(file).find(L"-pipelineconfig.xml") != std::wstring::npos;
                     });
}

void AddPipePort(const std::wstring& name) {
  const win::DWORD error = sp::AddPortEx(name, sp::kLocalPortMonitor);
  if (error == win::ERROR_SUCCESS) return;
  // ERROR_INVALID_PARAMETER is taken to mean the port already exists; it is logged and returns as
  // success.
  if (error == win::ERROR_INVALID_PARAMETER) {
    Log::Instance(false).Write(L"Reusing existing port " + name);
    return;
  }
  throw Exception(error, kLineAddPort, kPortFile);
}

void DeletePortWithRetry(WindowHandle owner, const std::wstring& port_name, const Sleeper& sleep) {
  for (int attempt = 1; attempt <= kDeletePortTries; ++attempt) {
    win::DWORD error = sp::DeletePort(port_name);
    if (error == win::ERROR_SUCCESS) return;
    // Only ERROR_UNKNOWN_PORT is retried: 30 tries 1000 ms apart wait about 30 s in all.
    if (error != win::ERROR_UNKNOWN_PORT) throw Exception(error, kLineDeletePort, kPortFile);
    // The spooler may not list a port added a moment ago yet.
    sleep(kDeletePortSleepMs);
  }
  // This exception carries only the text, without the code and file name of the others.
  throw Exception(L"Couldn't delete port, unknown port: " + port_name);
}
