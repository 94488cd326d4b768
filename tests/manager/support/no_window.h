// The main window as the configuration commands see it where there is none
// (an end-to-end test, a screenshot program): no printer rows, no frame.
#pragma once

#include <string>

#include "manager/commands/configuration_commands.h"

namespace kttest {

class NoWindow final : public manager::IConfigurationView {
 public:
  int PrinterRowCount() override { return 0; }
  void RebuildPrinterList() override {}
  void InsertPrinterRow(const std::wstring&) override {}
  WindowHandle FrameHandle() override { return nullptr; }
};

}  // namespace kttest
