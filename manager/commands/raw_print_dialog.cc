#include "manager/commands/raw_print_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "common/printers/printers.h"
#include "ktjob/rawprint.h"
#include "manager/controls/buttons.h"
#include "manager/controls/validators.h"

wxIMPLEMENT_DYNAMIC_CLASS(RawPrintDialog, wxDialog);

namespace {

wxStaticText* Label(wxWindow* parent, const wxString& text) {
  return new wxStaticText(parent, wxID_STATIC, text);
}

}  // namespace

RawPrintDialog::RawPrintDialog(wxWindow* parent)
    : wxDialog(parent, ID_DIALOG, "Raw Print", wxDefaultPosition, wxSize(400, 300),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL, "dialog") {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Print Details");
  top->Add(box, 1, wxEXPAND | wxALL, 5);
  box->Add(Label(this, "Printer:"), 0, wxLEFT | wxRIGHT | wxTOP, 5);
  printer_ = new wxComboBox(this, ID_PRINTER, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                            nullptr, wxCB_SORT | wxCB_READONLY, wxDefaultValidator, "comboBox");
  box->Add(printer_, 0, wxEXPAND | wxALL, 5);
  box->Add(Label(this, "Path:"), 0, wxLEFT | wxRIGHT | wxTOP, 5);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  path_ = new wxTextCtrl(this, ID_PATH, wxEmptyString, wxDefaultPosition, wxSize(300, -1), 0,
                         wxDefaultValidator, "text");
  row->Add(path_, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(new BrowseButton(this, ID_BROWSE, ID_PATH, L"Raw Files (*.*)|*.*"), 0,
           wxALIGN_CENTER_VERTICAL | wxALL, 5);
  box->Add(row, 0, wxEXPAND);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, wxID_OK, "&Print"), 0, wxALL, 5);
  buttons->Add(new wxButton(this, wxID_CANCEL, "&Cancel"), 0, wxALL, 5);
  top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
  SetSizer(top);
  top->SetSizeHints(this);
  Centre();
}

std::optional<long> RunRawPrint(wxWindow* parent, std::wstring& printer, std::wstring& path) {
  RawPrintDialog dialog(parent);
  for (const std::wstring& name : GetPrinterNames(false)) dialog.PrinterBox()->Append(name);
  dialog.PathText()->SetValidator(FileExistsValidator(&path));
  dialog.PrinterBox()->SetValidator(ComboBoxValidatorBugFix(&printer));
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return RawPrintFile(path.c_str(), printer.c_str(), path.c_str());
}
