// The create-printer wizard's form: three pages that collect what a virtual
// printer is made of (its name, its driver, its actions). The form only
// builds controls and carries the values the pages' validators bind; every
// behaviour is in CreatePrinterWizardController.
//
// Leaving a page validates it (the wizard and every page validate their
// children recursively): page 1 refuses an empty name and one used by a
// printer or a port, page 2 an empty driver selection.
#pragma once

#include <wx/textctrl.h>
#include <wx/wizard.h>

#include <string>

#include "manager/commands/drivers_combo_box.h"
#include "manager/controls/actions_box.h"

// Page 1: the printer's name.
class WizardPage final : public wxWizardPageSimple {
 public:
  enum { ID_NAME = 10036 };

  WizardPage() = default;
  explicit WizardPage(wxWizard* parent) { Create(parent); }
  bool Create(wxWizard* parent);

  wxTextCtrl* NameText() const { return name_text_; }

  // Bound to the name field by its PrinterNameValidator.
  std::wstring printer_name;

 private:
  wxTextCtrl* name_text_ = nullptr;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(WizardPage);
};

// Page 2: the printer's driver, and "Add New" to install one.
class WizardPage1 final : public wxWizardPageSimple {
 public:
  enum { ID_DRIVER = 10037, ID_ADD_NEW = 10038 };

  WizardPage1() = default;
  explicit WizardPage1(wxWizard* parent) { Create(parent); }
  bool Create(wxWizard* parent);

  DriversComboBox* DriverCombo() const { return driver_combo_; }

  // Bound to the combo box by its ComboBoxNotEmptyValidator.
  std::wstring driver_name;

 private:
  DriversComboBox* driver_combo_ = nullptr;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(WizardPage1);
};

// Page 3: the printer's actions.
class WizardPage2 final : public wxWizardPageSimple {
 public:
  enum { ID_ACTIONS = 10028 };

  WizardPage2() = default;
  explicit WizardPage2(wxWizard* parent) { Create(parent); }
  bool Create(wxWizard* parent);

  ActionsBox* Box() const { return actions_box_; }

 private:
  ActionsBox* actions_box_ = nullptr;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(WizardPage2);
};

class CreatePrinterWizard final : public wxWizard {
 public:
  enum { ID_WIZARD = 10017 };
  static constexpr const char* kTitle = "Create New Virtual Printer";

  CreatePrinterWizard() = default;
  // Creates the wizard window (resizable, with a Help button) and its three
  // pages, chained 1 → 2 → 3; the wizard takes the size of the largest.
  bool Create(wxWindow* parent, wxWindowID id = ID_WIZARD, const wxPoint& pos = wxDefaultPosition);

  WizardPage* NamePage() const { return name_page_; }
  WizardPage1* DriverPage() const { return driver_page_; }
  WizardPage2* ActionsPage() const { return actions_page_; }

 private:
  WizardPage* name_page_ = nullptr;
  WizardPage1* driver_page_ = nullptr;
  WizardPage2* actions_page_ = nullptr;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(CreatePrinterWizard);
  wxDECLARE_EVENT_TABLE();
};
