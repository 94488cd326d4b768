// The lists of printers: QueuesListCtrl, the main window's large-icon list of
// the virtual printers (the local printers on a job pipe port), and
// PrinterChoice, a combo box of every local printer. Both come from the
// spooler alone, never from the configuration file.
#pragma once

#include <wx/combobox.h>
#include <wx/imaglist.h>

#include <memory>

#include "manager/controls/icon_list_ctrl.h"

namespace manager {

// A printer icon for each virtual printer, labelled with its name; the icons
// run along the top row and wrap to the list's width (icon_list_ctrl.h).
class QueuesListCtrl final : public IconListCtrl {
 public:
  QueuesListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxSize(100, 200), const wxString& name = "listctrl");
  ~QueuesListCtrl() override;

  // Rebuilds every row from the spooler, sorted by name, no row selected.
  // A failure is reported in a box captioned "Message"; the rows made before
  // it stay.
  void Initialise();

 private:
  std::unique_ptr<wxImageList> images_;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(QueuesListCtrl);
  QueuesListCtrl() = default;
};

class PrinterChoice final : public wxComboBox {
 public:
  // Lists every local printer; a failure of the spooler leaves as Exception.
  PrinterChoice(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                const wxArrayString& choices = wxArrayString(), long style = 0,
                const wxValidator& validator = wxDefaultValidator,
                const wxString& name = wxComboBoxNameStr);

 private:
  wxDECLARE_DYNAMIC_CLASS_NO_COPY(PrinterChoice);
  PrinterChoice() = default;
};

}  // namespace manager
