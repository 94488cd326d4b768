// What the printer dialogs share: reading a printer, writing it back, and
// the layout of a labelled row.
#pragma once

#include <wx/sizer.h>
#include <wx/dialog.h>
#include <wx/window.h>

#include <string>

#include "platform/spooler/spooler.h"

namespace platform::printui {

// The printer's level-2 record. 0 or the spooler's error.
[[nodiscard]] win::DWORD ReadPrinter(const std::wstring& printer_name, spooler::PrinterInfo2* info);

// Writes the record back under the printer's name as read (administrator
// rights). 0 or the spooler's error.
[[nodiscard]] win::DWORD WritePrinter(const std::wstring& printer_name,
                                      const spooler::PrinterInfo2& info);

// Shows a spooler refusal to the person: `what` and the error's text.
void ShowSpoolerError(wxWindow* parent, const std::wstring& what, win::DWORD error);

// Adds "label" and the control as one row of a two-column grid.
void AddRow(wxWindow* parent, wxFlexGridSizer* grid, const wxString& label, wxWindow* control);

// Fits the dialog around its sizer with OK and Cancel below, at least as wide
// as its title needs, and centres it.
void FinishLayout(wxDialog* dialog, wxSizer* content);

}  // namespace platform::printui
