#include "manager/wizard/create_printer_wizard_controller.h"

#include "common/driverinformation.h"
#include "common/exception.h"
#include "manager/controls/buttons.h"
#include "manager/controls/validators.h"
#include "manager/seams/seams.h"
#include "platform/text.h"

namespace manager {
namespace {

constexpr unsigned kLineNoNameValidator = 61;

void ShowMessage(const std::wstring& text, WindowHandle owner) {
  CurrentSeams().prompts->ShowMessage({text, L"Message", Buttons::kOk, Icon::kNone, owner});
}

}  // namespace

// ---- DriverPageController --------------------------------------------------------

wxBEGIN_EVENT_TABLE(DriverPageController, wxEvtHandler)
  EVT_BUTTON(WizardPage1::ID_ADD_NEW, DriverPageController::OnAddNewDriverClick)
wxEND_EVENT_TABLE()

DriverPageController::DriverPageController(WizardPage1& page)
    : page_(page), combo_(*page.DriverCombo()) {
  page_.PushEventHandler(this);
}

DriverPageController::~DriverPageController() { page_.PopEventHandler(false); }

void DriverPageController::OnAddNewDriverClick(wxCommandEvent&) { AddNewDriverInto(combo_, &page_); }

// ---- CreatePrinterWizardController ---------------------------------------------------

wxBEGIN_EVENT_TABLE(CreatePrinterWizardController, wxEvtHandler)
  EVT_WIZARD_HELP(CreatePrinterWizard::ID_WIZARD, CreatePrinterWizardController::OnHelp)
  EVT_WIZARD_PAGE_CHANGED(CreatePrinterWizard::ID_WIZARD, CreatePrinterWizardController::OnPageChanged)
wxEND_EVENT_TABLE()

CreatePrinterWizardController::CreatePrinterWizardController(wxWindow* frame) {
  wizard_.Create(frame, CreatePrinterWizard::ID_WIZARD);
  wizard_.PushEventHandler(this);
}

CreatePrinterWizardController::~CreatePrinterWizardController() { wizard_.PopEventHandler(false); }

bool CreatePrinterWizardController::RunWizard() {
  WizardPage* first = wizard_.NamePage();
  if (first == nullptr) return false;
  const DriverPageController driver_page(*wizard_.DriverPage());
  const bool finished = wizard_.RunWizard(first);
  wizard_.Hide();
  return finished;
}

std::wstring CreatePrinterWizardController::GetPrinterName() { return wizard_.NamePage()->printer_name; }

void CreatePrinterWizardController::SetPrinterName(const std::wstring& name) {
  WizardPage& page = *wizard_.NamePage();
  page.printer_name = name;
  auto* validator = dynamic_cast<PrinterNameValidator*>(page.NameText()->GetValidator());
  if (validator == nullptr) {
    throw Exception(L"Unable to get PrinterNameValidator", kLineNoNameValidator,
                    L"CreatePrinterWizardController");
  }
  validator->SetOriginalName(name);
}

std::wstring CreatePrinterWizardController::GetDriverName() {
  return wizard_.DriverPage()->DriverCombo()->GetValue().ToStdWstring();
}

void CreatePrinterWizardController::SetDriverName(const std::wstring& name) {
  wizard_.DriverPage()->driver_name = name;
}

Actions CreatePrinterWizardController::GetActions() { return wizard_.ActionsPage()->Box()->GetActions(); }

void CreatePrinterWizardController::SetActions(const Actions& actions) {
  wizard_.ActionsPage()->Box()->SetActions(actions);
}

void CreatePrinterWizardController::SetTitle(const std::wstring& title) { wizard_.SetTitle(title); }

void CreatePrinterWizardController::OnHelp(wxWizardEvent&) {
  try {
    ShowHelp(static_cast<wxWindow*>(&wizard_), kHelpTopic);
  } catch (...) {
    ShowMessage(L"Problem launching help file", nullptr);
  }
}

void CreatePrinterWizardController::OnPageChanged(wxWizardEvent& event) {
  if (event.GetDirection() && event.GetPage() == wizard_.ActionsPage()) RenewDriverFlags();
}

// A driver information file that cannot be read must not end the wizard:
// the person is told, and the actions are edited as for a driver that is
// neither a text nor an XPS driver.
void CreatePrinterWizardController::RenewDriverFlags() {
  EditFlags& flags = wizard_.ActionsPage()->Box()->Flags();
  flags.IsText = false;
  flags.IsXPS = false;
  try {
    const DriverInformation information =
        information_path_.empty() ? DriverInformation() : DriverInformation(information_path_);
    const std::wstring driver = GetDriverName();
    flags.IsText = information.IsText(driver);
    flags.IsXPS = information.IsXPS(driver);
  } catch (const Exception& e) {
    flags.IsText = flags.IsXPS = false;
    ShowMessage(e.Message(), static_cast<wxWindow*>(&wizard_));
  } catch (const std::exception& e) {  // the file's JSON does not parse
    flags.IsText = flags.IsXPS = false;
    ShowMessage(L"Error in format of drivers.json: " + platform::FromUtf8(e.what()),
                static_cast<wxWindow*>(&wizard_));
  }
}

PrinterWizardFactory WizardsFor(wxWindow* frame) {
  return [frame] { return std::make_unique<CreatePrinterWizardController>(frame); };
}

}  // namespace manager
