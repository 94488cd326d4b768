#include "manager/commands/test_print_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/valgen.h>

wxIMPLEMENT_DYNAMIC_CLASS(TestPrintDlg, wxDialog);

TestPrintDlg::TestPrintDlg(wxWindow* parent)
    : wxDialog(parent, ID_DIALOG, "Test Print", wxDefaultPosition, wxSize(400, 300),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialog") {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Printer");
  top->Add(box, 1, wxEXPAND | wxALL, 5);
  printer_choice_ = new wxChoice(this, ID_PRINTER, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                                 wxGenericValidator(&printer_), "choice");
  box->Add(printer_choice_, 0, wxEXPAND | wxALL, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, wxID_OK, "&OK"), 0, wxALL, 5);
  buttons->Add(new wxButton(this, wxID_CANCEL, "&Cancel"), 0, wxALL, 5);
  top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
  SetSizer(top);
  top->SetSizeHints(this);
  Centre();
}

std::optional<std::wstring> ChooseTestPrinter(const std::vector<std::wstring>& printers,
                                              const std::wstring& selected) {
  TestPrintDlg dialog(nullptr);
  for (const std::wstring& name : printers) dialog.PrinterChoice()->Append(name);
  dialog.Printer() = selected;
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.Printer().ToStdWstring();
}
