// The printer properties dialog: the printer's name, comment, driver, port
// and status. The comment and the driver may be changed; OK writes them
// back to the spooler and keeps the dialog open when the spooler refuses.
#pragma once

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "platform/spooler/spooler.h"

namespace platform::printui {

// "Ready" when no status bit is set; otherwise the names of the bits set,
// joined by ", " ("Paused, Error"); then the jobs in the queue.
std::wstring PrinterStatusText(const spooler::PrinterInfo2& printer);

class PrinterPropertiesDialog final : public wxDialog {
 public:
  enum { ID_NAME = 10200, ID_COMMENT, ID_DRIVER, ID_PORT, ID_STATUS };

  // `drivers`: the installed drivers offered (the printer's own is added
  // when it is missing).
  PrinterPropertiesDialog(wxWindow* parent, const spooler::PrinterInfo2& printer,
                          const std::vector<std::wstring>& drivers);

  // Writes a changed comment or driver to the spooler; a refusal is shown
  // and keeps the dialog open.
  bool TransferDataFromWindow() override;

 private:
  spooler::PrinterInfo2 printer_;
  wxTextCtrl* comment_ = nullptr;
  wxChoice* driver_ = nullptr;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(PrinterPropertiesDialog);
  PrinterPropertiesDialog() = default;
};

// Opens the printer and shows its properties modally. 0, or the spooler's
// error when the printer cannot be read.
[[nodiscard]] win::DWORD ShowPrinterProperties(wxWindow* owner, const std::wstring& printer_name);

}  // namespace platform::printui
