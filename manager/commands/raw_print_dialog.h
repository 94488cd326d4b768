// The Raw Print dialog: a local printer (any, virtual or not) and a file
// whose bytes go to it unchanged.
#pragma once

#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <optional>
#include <string>

class RawPrintDialog final : public wxDialog {
 public:
  enum { ID_DIALOG = 10033, ID_PRINTER = 10042, ID_PATH = 10097, ID_BROWSE = 10045 };

  explicit RawPrintDialog(wxWindow* parent);

  wxComboBox* PrinterBox() const { return printer_; }
  wxTextCtrl* PathText() const { return path_; }

 private:
  wxComboBox* printer_ = nullptr;
  wxTextCtrl* path_ = nullptr;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(RawPrintDialog);
  RawPrintDialog() = default;
};

// Runs the dialog over every local printer, bound to `printer` and `path`
// (the caller keeps them, so the next run opens with the last choice), and
// on "&Print" copies the file to the printer with the path as document name.
// Returns the raw print's HRESULT, or nothing when the dialog was not
// confirmed. The printer list's failure leaves as Exception.
std::optional<long> RunRawPrint(wxWindow* parent, std::wstring& printer, std::wstring& path);
