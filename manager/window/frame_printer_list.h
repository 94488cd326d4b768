// The main window's printer list as the printer commands
// (IPrinterListView, printer_commands.h) and the configuration commands
// (IConfigurationView, configuration_commands.h) see it: its rows are found
// by their text, which is the printer's name, compared exactly. Every call
// does nothing once the frame has closed.
#pragma once

#include <functional>
#include <string>

#include "manager/commands/configuration_commands.h"
#include "manager/commands/printer_commands.h"
#include "manager/window/manager_frame.h"

namespace manager {

// The first row whose text is `name` (same length and characters); -1 when
// there is none.
long FindPrinterRow(const QueuesListCtrl& list, const std::wstring& name);

class FramePrinterListView final : public IPrinterListView, public IConfigurationView {
 public:
  // `frame` answers the frame while it exists (null once it closes);
  // `selection_changed` runs after a command changed the selection, so that
  // the Test tool follows it.
  FramePrinterListView(std::function<ManagerFrame*()> frame, std::function<void()> selection_changed);

  std::wstring GetSelectedPrinter() override;
  void RefreshAndSelectPrinter(const std::wstring& name) override;
  void DeletePrinterRow(const std::wstring& name) override;
  void EnableAndFocusFrame() override;
  WindowHandle FrameHandle() override;

  int PrinterRowCount() override;
  void RebuildPrinterList() override;
  void InsertPrinterRow(const std::wstring& name) override;

 private:
  QueuesListCtrl* List() const;

  std::function<ManagerFrame*()> frame_;
  std::function<void()> selection_changed_;
};

}  // namespace manager
