// The main window's printer list as the printer commands see it
// (IPrinterListView, printer_commands.h): its rows are found by their text,
// which is the printer's name, compared exactly.
#pragma once

#include <wx/listctrl.h>

#include <functional>
#include <string>

#include "manager/manager_frame.h"
#include "manager/printer_commands.h"

namespace manager {

// The first row whose text is `name` (same length and characters); -1 when
// there is none.
long FindPrinterRow(const wxListCtrl& list, const std::wstring& name);

class FramePrinterListView : public IPrinterListView {
 public:
  // `frame` answers the frame while it exists (null once it closes);
  // `selection_changed` runs after a command changed the selection, so that
  // the Test tool follows it.
  FramePrinterListView(std::function<ManagerFrame*()> frame, std::function<void()> selection_changed);

  std::wstring GetSelectedPrinter() override;
  void RefreshAndSelectPrinter(const std::wstring& name) override;
  void RenamePrinterRow(const std::wstring& old_name, const std::wstring& new_name) override;
  void DeletePrinterRow(const std::wstring& name) override;
  void EnableAndFocusFrame() override;
  WindowHandle FrameHandle() override;

 private:
  QueuesListCtrl* List() const;

  std::function<ManagerFrame*()> frame_;
  std::function<void()> selection_changed_;
};

}  // namespace manager
