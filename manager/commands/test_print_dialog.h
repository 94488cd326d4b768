// The test-print dialog: the virtual printers in a choice, one preselected;
// OK takes the chosen printer.
#pragma once

#include <wx/choice.h>
#include <wx/dialog.h>

#include <optional>
#include <string>
#include <vector>

class TestPrintDlg final : public wxDialog {
 public:
  enum { ID_DIALOG = 10034, ID_PRINTER = 10042 };

  explicit TestPrintDlg(wxWindow* parent);

  wxChoice* PrinterChoice() const { return printer_choice_; }
  // The chosen printer: copied into the choice when the dialog starts (a
  // name not listed selects nothing) and back from it on OK.
  wxString& Printer() { return printer_; }

 private:
  wxChoice* printer_choice_ = nullptr;
  wxString printer_;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(TestPrintDlg);
  TestPrintDlg() = default;
};

// Runs the dialog without parent over `printers` with `selected`
// preselected; the printer chosen, or nothing when it was not confirmed.
std::optional<std::wstring> ChooseTestPrinter(const std::vector<std::wstring>& printers,
                                              const std::wstring& selected);
