#include "platform/printui/dialog_support.h"

#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

#include "platform/error.h"
#include "platform/ui/caption_width.h"

namespace platform::printui {
namespace {

class Printer {
 public:
  Printer(const std::wstring& name, win::DWORD access) {
    spooler::PrinterDefaults defaults;
    defaults.desired_access = access;
    error_ = spooler::OpenPrinter(name, &handle_, defaults);
  }
  ~Printer() {
    if (error_ == 0) spooler::ClosePrinter(handle_);
  }
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;
  win::DWORD error() const { return error_; }
  spooler::PrinterHandle get() const { return handle_; }

 private:
  spooler::PrinterHandle handle_ = nullptr;
  win::DWORD error_ = 0;
};

}  // namespace

win::DWORD ReadPrinter(const std::wstring& printer_name, spooler::PrinterInfo2* info) {
  Printer printer(printer_name, spooler::PRINTER_ACCESS_USE);
  if (printer.error()) return printer.error();
  return spooler::GetPrinter(printer.get(), info);
}

win::DWORD WritePrinter(const std::wstring& printer_name, const spooler::PrinterInfo2& info) {
  Printer printer(printer_name, spooler::PRINTER_ALL_ACCESS);
  if (printer.error()) return printer.error();
  return spooler::SetPrinter(printer.get(), info);
}

void ShowSpoolerError(wxWindow* parent, const std::wstring& what, win::DWORD error) {
  std::wstring text = what;
  if (auto message = SystemMessageText(error)) text += L"\n\n" + *message;
  text += L" (" + std::to_wstring(error) + L")";
  wxMessageBox(text, parent ? parent->GetLabel() : wxString(), wxOK | wxICON_ERROR | wxCENTRE,
               parent);
}

void AddRow(wxWindow* parent, wxFlexGridSizer* grid, const wxString& label, wxWindow* control) {
  grid->Add(new wxStaticText(parent, wxID_STATIC, label), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  grid->Add(control, 1, wxEXPAND | wxALL, 5);
}

void FinishLayout(wxDialog* dialog, wxSizer* content) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(content, 1, wxEXPAND | wxALL, 5);
  top->Add(dialog->CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALIGN_RIGHT | wxALL, 5);
  dialog->SetSizerAndFit(top);
  ui::WidenToCaption(*dialog);
  dialog->CentreOnParent();
}

}  // namespace platform::printui
