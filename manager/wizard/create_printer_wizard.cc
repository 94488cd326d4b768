#include "manager/wizard/create_printer_wizard.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "manager/controls/validators.h"

namespace {

constexpr int kBorder = 5;
const wxSize kDriverComboSize(100, 20);
const wxSize kActionsBoxSize(300, 150);

// Every page: validates its children when it is left, and sizes itself to
// its one static box.
bool CreatePage(wxWizardPageSimple& page, wxWizard* parent) {
  page.SetExtraStyle(wxWS_EX_VALIDATE_RECURSIVELY);
  return page.wxWizardPageSimple::Create(parent);
}

wxStaticBoxSizer* SetBoxSizer(wxWizardPageSimple& page, const wxString& label) {
  auto* box = new wxStaticBox(&page, wxID_ANY, label);
  auto* sizer = new wxStaticBoxSizer(box, wxVERTICAL);
  page.SetSizer(sizer);
  return sizer;
}

void FitPage(wxWizardPageSimple& page) { page.GetSizer()->SetSizeHints(&page); }

}  // namespace

// ---- Pages ---------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(WizardPage, wxWizardPageSimple);
wxIMPLEMENT_DYNAMIC_CLASS(WizardPage1, wxWizardPageSimple);
wxIMPLEMENT_DYNAMIC_CLASS(WizardPage2, wxWizardPageSimple);

bool WizardPage::Create(wxWizard* parent) {
  if (!CreatePage(*this, parent)) return false;
  wxStaticBoxSizer* sizer = SetBoxSizer(*this, "Printer Name");
  name_text_ = new wxTextCtrl(sizer->GetStaticBox(), ID_NAME, wxEmptyString, wxDefaultPosition,
                              wxDefaultSize, 0, PrinterNameValidator(&printer_name), "text");
  sizer->Add(name_text_, 0, wxEXPAND | wxALL, kBorder);
  FitPage(*this);
  return true;
}

bool WizardPage1::Create(wxWizard* parent) {
  if (!CreatePage(*this, parent)) return false;
  wxStaticBoxSizer* sizer = SetBoxSizer(*this, "Printer Driver");
  wxWindow* box = sizer->GetStaticBox();
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  sizer->Add(row, 0, wxEXPAND);
  driver_combo_ = new DriversComboBox(box, ID_DRIVER, wxEmptyString, wxDefaultPosition, kDriverComboSize);
  driver_combo_->SetValidator(ComboBoxNotEmptyValidator(&driver_name));
  row->Add(driver_combo_, 1, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
  row->Add(new wxButton(box, ID_ADD_NEW, "Add New", wxDefaultPosition, wxDefaultSize, 0,
                        wxDefaultValidator, "button"),
           0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
  FitPage(*this);
  return true;
}

bool WizardPage2::Create(wxWizard* parent) {
  if (!CreatePage(*this, parent)) return false;
  wxStaticBoxSizer* sizer = SetBoxSizer(*this, "Printer Actions");
  actions_box_ = new ActionsBox(sizer->GetStaticBox(), ID_ACTIONS, wxDefaultPosition, kActionsBoxSize);
  sizer->Add(actions_box_, 1, wxEXPAND);
  FitPage(*this);
  return true;
}

// ---- The wizard ----------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(CreatePrinterWizard, wxWizard);

wxBEGIN_EVENT_TABLE(CreatePrinterWizard, wxWizard)
wxEND_EVENT_TABLE()

bool CreatePrinterWizard::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos) {
  SetExtraStyle(wxWS_EX_VALIDATE_RECURSIVELY | wxWIZARD_EX_HELPBUTTON);
  if (!wxWizard::Create(parent, id, kTitle, wxNullBitmap, pos,
                        wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)) {
    return false;
  }
  name_page_ = new WizardPage(this);
  driver_page_ = new WizardPage1(this);
  actions_page_ = new WizardPage2(this);
  for (wxWizardPage* page : {static_cast<wxWizardPage*>(name_page_),
                             static_cast<wxWizardPage*>(driver_page_),
                             static_cast<wxWizardPage*>(actions_page_)}) {
    GetPageAreaSizer()->Add(page);
  }
  wxWizardPageSimple::Chain(name_page_, driver_page_);
  wxWizardPageSimple::Chain(driver_page_, actions_page_);
  return true;
}
