#include "manager/controls/queues_list_ctrl.h"

#include "common/exception.h"
#include "common/printers/printers.h"
#include "manager/controls/pictures.h"
#include "manager/seams/seams.h"

namespace manager {

wxIMPLEMENT_DYNAMIC_CLASS(QueuesListCtrl, IconListCtrl);
wxIMPLEMENT_DYNAMIC_CLASS(PrinterChoice, wxComboBox);

QueuesListCtrl::QueuesListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                               const wxSize& size, const wxString& name)
    : IconListCtrl(parent, id, pos, size, name) {
  try {
    images_ = std::make_unique<wxImageList>(32, 32, true, 1);
    images_->Add(LoadPicture(Picture::kPrinter));
    SetImageList(images_.get());
  } catch (const Exception& e) {
    CurrentSeams().prompts->ShowMessage({e.Message() + L" while initialising printers list",
                                         L"Kestrune 3", Buttons::kOk, Icon::kError, parent});
    return;
  }
  Initialise();
}

QueuesListCtrl::~QueuesListCtrl() = default;

void QueuesListCtrl::Initialise() {
  DeleteAllItems();
  try {
    long row = 0;
    for (const std::wstring& name : GetPrinterNames(true)) InsertItem(row++, name, 0);
  } catch (const Exception& e) {
    CurrentSeams().prompts->ShowMessage(
        {L"Error: " + e.Message(), L"Message", Buttons::kOk, Icon::kNone, nullptr});
  } catch (...) {
    CurrentSeams().prompts->ShowMessage({L"Unknown exception thrown in QueuesListCtrl::Initialise",
                                         L"Message", Buttons::kOk, Icon::kNone, nullptr});
  }
}

PrinterChoice::PrinterChoice(wxWindow* parent, wxWindowID id, const wxString& value,
                             const wxPoint& pos, const wxSize& size, const wxArrayString& choices,
                             long style, const wxValidator& validator, const wxString& name)
    : wxComboBox(parent, id, value, pos, size, choices, style, validator, name) {
  // A spooler failure leaves the constructor; the base's destructor takes
  // the half-made control away again.
  for (const std::wstring& printer : GetPrinterNames(false)) Append(printer);
}

}  // namespace manager
