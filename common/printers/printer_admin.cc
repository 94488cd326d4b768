/*
 * Implements the manager's port listing and printer renaming over the spooler.
 */
#include "common/printers/printer_admin.h"

#include "common/exception.h"

namespace sp = platform::spooler;

namespace {
constexpr const wchar_t* kPortNamesFile = L"portnames";
constexpr unsigned kLineEnumPorts = 21;
}  // namespace

std::vector<std::wstring> PortNames() {
  std::vector<sp::PortInfo2> ports;
  // A nonzero spooler result is the error number and is thrown unchanged.
  if (win::DWORD error = sp::EnumPorts(&ports)) throw Exception(error, kLineEnumPorts, kPortNamesFile);
  std::vector<std::wstring> names;
  names.reserve(ports.size());
  for (const sp::PortInfo2& port : ports) names.push_back(port.port_name);
  return names;
}

void RenamePrinter(SmartPrinterHandle& printer, const std::wstring& new_name) {
  // The whole record is read and written back with only the name changed, so a failed read throws
  // before anything is set.
  sp::PrinterInfo2 info = printer.GetPrinterInfo2();
  info.printer_name = new_name;
  printer.SetPrinter(info);
}
