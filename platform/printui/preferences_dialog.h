// The printing preferences dialog: the printer's default device mode (paper,
// orientation, colour, duplex, copies). Every job started on the printer
// without a device mode of its own gets these; OK writes them to the
// spooler and keeps the dialog open when the spooler refuses.
#pragma once

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>

#include <string>

#include "platform/spooler/spooler.h"

namespace platform::printui {

class PrintingPreferencesDialog final : public wxDialog {
 public:
  enum { ID_PAPER = 10210, ID_ORIENTATION, ID_COLOR, ID_DUPLEX, ID_COPIES };

  PrintingPreferencesDialog(wxWindow* parent, const spooler::PrinterInfo2& printer);

  // The device mode the controls show.
  spooler::DevMode GetDevMode() const;
  bool TransferDataFromWindow() override;

 private:
  std::wstring printer_name_;
  spooler::DevMode dev_mode_;  // the fields no control shows are kept
  wxChoice* paper_ = nullptr;
  wxRadioBox* orientation_ = nullptr;
  wxRadioBox* color_ = nullptr;
  wxChoice* duplex_ = nullptr;
  wxSpinCtrl* copies_ = nullptr;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(PrintingPreferencesDialog);
  PrintingPreferencesDialog() = default;
};

// Opens the printer and shows its preferences modally. 0, or the spooler's
// error when the printer cannot be read.
[[nodiscard]] win::DWORD ShowPrintingPreferences(wxWindow* owner, const std::wstring& printer_name);

}  // namespace platform::printui
