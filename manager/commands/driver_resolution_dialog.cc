#include "manager/commands/driver_resolution_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "common/stringtools.h"
#include "manager/controls/buttons.h"

wxIMPLEMENT_DYNAMIC_CLASS(DriverResolutionDialog, wxDialog);

namespace {

constexpr const wchar_t* kMessage =
    L"The printer driver '!pd!' used by the printer '!pr!' is not installed. Please select an "
    L"alternative driver or install the correct driver.";
constexpr const wchar_t* kUseForAll = L"Use this printer driver instead of '!pd!' for all cases.";

}  // namespace

DriverResolutionDialog::DriverResolutionDialog(wxWindow* parent)
    : wxDialog(parent, ID_DIALOG, "Restore from backup", wxDefaultPosition, wxSize(400, 300),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL) {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Select Printer Driver");
  top->Add(box, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

  message_ = new wxStaticText(this, wxID_STATIC, kMessage);
  message_->Wrap(kWrapWidth);
  box->Add(message_, 0, wxEXPAND | wxALL, 5);
  box->Add(new wxStaticText(this, wxID_STATIC, "Driver:"), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  drivers_ = new DriversComboBox(this, ID_DRIVERS, wxEmptyString, wxDefaultPosition, wxSize(100, 20));
  row->Add(drivers_, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(new wxButton(this, ID_ADD_NEW, "Add New Driver"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  box->Add(row, 0, wxEXPAND);
  use_for_all_ = new wxCheckBox(this, ID_USE_FOR_ALL, kUseForAll);
  use_for_all_->SetValue(false);
  box->Add(use_for_all_, 0, wxALL, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, wxID_OK, "&OK"), 0, wxALL, 5);
  buttons->Add(new wxButton(this, wxID_CANCEL, "&Cancel"), 0, wxALL, 5);
  buttons->Add(new HelpButton(this, ID_HELP, kHelpTopic), 0, wxALL, 5);
  top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
  SetSizer(top);
  top->SetSizeHints(this);
  CentreOnParent();
}

// clang-format off
wxBEGIN_EVENT_TABLE(DriverResolutionDialogController, wxEvtHandler)
  EVT_BUTTON(DriverResolutionDialog::ID_ADD_NEW, DriverResolutionDialogController::OnAddNewDriverClick)
wxEND_EVENT_TABLE()
// clang-format on

DriverResolutionDialogController::DriverResolutionDialogController(wxWindow* main_frame)
    : dialog_(main_frame), message_(kMessage), use_for_all_(kUseForAll) {
  dialog_.PushEventHandler(this);
}

DriverResolutionDialogController::~DriverResolutionDialogController() {
  dialog_.RemoveEventHandler(this);
}

// The texts are kept unwrapped here and shown as they are (a "&" in a name
// is no mnemonic); the message is wrapped afresh after every change.
void DriverResolutionDialogController::ShowTexts() {
  dialog_.Message()->SetLabelText(message_);
  dialog_.Message()->Wrap(DriverResolutionDialog::kWrapWidth);
  dialog_.UseForAll()->SetLabelText(use_for_all_);
}

void DriverResolutionDialogController::SetPrinterName(const std::wstring& name) {
  ReplaceAll(message_, L"!pr!", name);
  ShowTexts();
}

void DriverResolutionDialogController::SetDriverName(const std::wstring& name) {
  ReplaceAll(message_, L"!pd!", name);
  ReplaceAll(use_for_all_, L"!pd!", name);
  ShowTexts();
  dialog_.GetSizer()->SetSizeHints(&dialog_);
}

std::wstring DriverResolutionDialogController::GetDriverName() const {
  return dialog_.Drivers()->GetStringSelection().ToStdWstring();
}

bool DriverResolutionDialogController::GetUseForAll() const { return dialog_.UseForAll()->GetValue(); }

int DriverResolutionDialogController::ShowModal() { return dialog_.ShowModal(); }

void DriverResolutionDialogController::OnAddNewDriverClick(wxCommandEvent&) {
  AddNewDriverInto(*dialog_.Drivers(), &dialog_);
}

namespace manager {

std::optional<DriverChoice> ResolveDriverInDialog(wxWindow* main_frame,
                                                  const std::wstring& printer_name,
                                                  const std::wstring& missing_driver) {
  DriverResolutionDialogController controller(main_frame);
  controller.SetPrinterName(printer_name);
  controller.SetDriverName(missing_driver);
  if (controller.ShowModal() != wxID_OK) return std::nullopt;
  return DriverChoice{controller.GetDriverName(), controller.GetUseForAll()};
}

}  // namespace manager
