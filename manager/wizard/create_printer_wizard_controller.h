// The behaviour of the create-printer wizard, as New Printer and Edit
// Printer drive it (IPrinterWizard, printer_commands.h).
//
// CreatePrinterWizardController owns the wizard and is its first event
// handler for as long as it lives: it opens the help topic and, each time
// the person moves forward onto the actions page, tells the actions box
// whether the chosen driver is a text or an XPS driver (so the editors
// opened there default to the right file extension; going Back never
// changes them). DriverPageController handles "Add New" on the driver page
// while the wizard runs.
//
// Nothing is written to the spooler or the configuration here: the
// commands do that with what the wizard collected (a driver installed with
// "Add New" stays installed either way).
#pragma once

#include <wx/event.h>
#include <wx/wizard.h>

#include <string>

#include "manager/commands/printer_commands.h"
#include "manager/wizard/create_printer_wizard.h"

namespace manager {

class DriverPageController final : public wxEvtHandler {
 public:
  explicit DriverPageController(WizardPage1& page);
  ~DriverPageController() override;
  DriverPageController(const DriverPageController&) = delete;
  DriverPageController& operator=(const DriverPageController&) = delete;

 private:
  // Installs a driver; when the usable drivers grew, refills the combo box
  // and selects the first new one.
  void OnAddNewDriverClick(wxCommandEvent& event);

  WizardPage1& page_;
  DriversComboBox& combo_;

  wxDECLARE_EVENT_TABLE();
};

class CreatePrinterWizardController final : public wxEvtHandler, public IPrinterWizard {
 public:
  static constexpr int kHelpTopic = 10;

  explicit CreatePrinterWizardController(wxWindow* frame);
  ~CreatePrinterWizardController() override;
  CreatePrinterWizardController(const CreatePrinterWizardController&) = delete;
  CreatePrinterWizardController& operator=(const CreatePrinterWizardController&) = delete;

  // Runs the wizard modally from its first page: true after Finish.
  bool RunWizard() override;

  std::wstring GetPrinterName() override;
  // Also lets the name validator accept this name although a printer of
  // that name exists (the printer being edited).
  void SetPrinterName(const std::wstring& name) override;
  // The driver selected on the driver page.
  std::wstring GetDriverName() override;
  // Selected when the driver page is shown.
  void SetDriverName(const std::wstring& name) override;
  Actions GetActions() override;
  void SetActions(const Actions& actions) override;
  void SetTitle(const std::wstring& title) override;

  CreatePrinterWizard& Wizard() { return wizard_; }
  // Reads the drivers' IsText and IsXPS from this file instead of the
  // driver information file beside the program (tests).
  void SetDriverInformationPath(const std::string& path) { information_path_ = path; }

 private:
  void OnHelp(wxWizardEvent& event);
  void OnPageChanged(wxWizardEvent& event);
  // IsText and IsXPS of the actions box from the driver chosen on page 2.
  void RenewDriverFlags();

  CreatePrinterWizard wizard_;
  std::string information_path_;

  wxDECLARE_EVENT_TABLE();
};

// The factory New and Edit make their wizard with.
PrinterWizardFactory WizardsFor(wxWindow* frame);

}  // namespace manager
