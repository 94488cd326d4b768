#include "tests/manager/support/virtual_printers.h"

#include "tests/spooler/spooler_helpers.h"

namespace kttest {

std::shared_ptr<WriteFileOut> WriteFileTo(const std::wstring& path) {
  auto action = std::make_shared<WriteFileOut>();
  action->SetPath(path);
  return action;
}

std::shared_ptr<Port> WriteFilePort(const std::wstring& name, const std::wstring& driver) {
  auto port = std::make_shared<Port>();
  port->SetName(name);
  port->SetDriverName(driver);
  port->actions().children().Add(WriteFileTo(L"/out/" + name));
  return port;
}

void MakeVirtualPrinters(const std::vector<std::wstring>& names) {
  Settings settings;
  for (const auto& name : names) {
    settings.ports().ports().push_back(WriteFilePort(name));
    AddPrinterOn(name, kPipePrefix + name);
  }
  settings.Save(Settings::GetConfigFilePath());
}

Settings LoadedSettings() {
  Settings settings;
  settings.Load();
  return settings;
}

std::wstring DriverOf(const std::wstring& printer) {
  OpenedPrinter p(printer);
  sp::PrinterInfo2 info;
  EXPECT_EQ(sp::GetPrinter(p.get(), &info), 0u);
  return info.driver_name;
}

}  // namespace kttest
