#include "platform/printui/driver_wizard.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "platform/printui/dialog_support.h"
#include "platform/printui/printui.h"

namespace platform::printui {

wxIMPLEMENT_DYNAMIC_CLASS(AddPrinterDriverWizard, wxWizard);

// clang-format off
wxBEGIN_EVENT_TABLE(AddPrinterDriverWizard, wxWizard)
  EVT_WIZARD_PAGE_CHANGING(ID_WIZARD, AddPrinterDriverWizard::OnPageChanging)
  EVT_BUTTON(ID_ADD_FILE, AddPrinterDriverWizard::OnAddFile)
  EVT_BUTTON(ID_REMOVE_FILE, AddPrinterDriverWizard::OnRemoveFile)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

// Driver versions offered: 3 (the classic driver) and 4 (XPS pass-through).
constexpr int kVersions[] = {3, 4};
// Data types a driver may name as its default.
const wxString kDatatypes[] = {"RAW", "TEXT", "XPS_PASS", "NT EMF 1.008"};

wxWizardPageSimple* Page(wxWizard* wizard, const wxString& title, wxSizer** box) {
  auto* page = new wxWizardPageSimple(wizard);
  auto* sizer = new wxStaticBoxSizer(wxVERTICAL, page, title);
  page->SetSizer(sizer);
  *box = sizer;
  return page;
}

}  // namespace

AddPrinterDriverWizard::AddPrinterDriverWizard(wxWindow* parent) {
  Create(parent, ID_WIZARD, kDriverWizardTitle, wxNullBitmap, wxDefaultPosition,
         wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  BuildDriverPage();
  BuildFilesPage();
  wxWizardPageSimple::Chain(driver_page_, files_page_);
  GetPageAreaSizer()->Add(driver_page_);
  GetPageAreaSizer()->Add(files_page_);
}

void AddPrinterDriverWizard::BuildDriverPage() {
  wxSizer* box = nullptr;
  driver_page_ = Page(this, "Printer Driver", &box);
  box->Add(new wxStaticText(driver_page_, wxID_STATIC,
                            "Enter the name of the driver exactly as printers will name it."),
           0, wxALL, 5);
  auto* grid = new wxFlexGridSizer(2, 0, 0);
  grid->AddGrowableCol(1);
  name_ = new wxTextCtrl(driver_page_, ID_NAME, wxEmptyString, wxDefaultPosition, wxSize(300, -1));
  AddRow(driver_page_, grid, "Driver name:", name_);
  version_ = new wxChoice(driver_page_, ID_VERSION);
  for (int version : kVersions) version_->Append(wxString::Format("Version %d", version));
  version_->SetSelection(0);
  AddRow(driver_page_, grid, "Driver version:", version_);
  datatype_ = new wxChoice(driver_page_, ID_DATATYPE, wxDefaultPosition, wxDefaultSize,
                           WXSIZEOF(kDatatypes), kDatatypes);
  datatype_->SetSelection(0);
  AddRow(driver_page_, grid, "Default data type:", datatype_);
  box->Add(grid, 1, wxEXPAND);
}

void AddPrinterDriverWizard::BuildFilesPage() {
  wxSizer* box = nullptr;
  files_page_ = Page(this, "Driver Files", &box);
  box->Add(new wxStaticText(files_page_, wxID_STATIC,
                            "Add the files the driver depends on (none is needed)."),
           0, wxALL, 5);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  files_ = new wxListBox(files_page_, ID_FILES, wxDefaultPosition, wxSize(300, 120));
  row->Add(files_, 1, wxEXPAND | wxALL, 5);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  buttons->Add(new wxButton(files_page_, ID_ADD_FILE, "&Add..."), 0, wxALL, 5);
  buttons->Add(new wxButton(files_page_, ID_REMOVE_FILE, "&Remove"), 0, wxALL, 5);
  row->Add(buttons, 0);
  box->Add(row, 1, wxEXPAND);
}

spooler::DriverInfo3 AddPrinterDriverWizard::GetDriver() const {
  spooler::DriverInfo3 driver;
  driver.name = name_->GetValue().Strip(wxString::both).ToStdWstring();
  const int version = version_->GetSelection();
  driver.version = kVersions[version < 0 ? 0 : version];
  driver.default_datatype = datatype_->GetStringSelection().ToStdWstring();
  for (const wxString& file : files_->GetStrings()) driver.dependent_files.push_back(file.ToStdWstring());
  return driver;
}

bool AddPrinterDriverWizard::Run() {
  registered_ = false;
  RunWizard(driver_page_);
  return registered_;
}

void AddPrinterDriverWizard::OnPageChanging(wxWizardEvent& event) {
  if (!event.GetDirection()) return;
  const spooler::DriverInfo3 driver = GetDriver();
  if (event.GetPage() == driver_page_) {
    if (driver.name.empty()) {
      wxMessageBox("Please enter the name of the printer driver.", kDriverWizardTitle,
                   wxOK | wxICON_EXCLAMATION | wxCENTRE, this);
      event.Veto();
    }
    return;
  }
  // Finish on the last page: the driver is registered or the wizard stays.
  const win::DWORD error = spooler::AddPrinterDriver(driver);
  if (error == 0) {
    registered_ = true;
    return;
  }
  event.Veto();
  if (error == win::ERROR_PRINTER_DRIVER_ALREADY_INSTALLED) {
    wxMessageBox(L"The printer driver \"" + driver.name + L"\" is already installed.",
                 kDriverWizardTitle, wxOK | wxICON_EXCLAMATION | wxCENTRE, this);
  } else {
    ShowSpoolerError(this, L"The printer driver could not be installed.", error);
  }
}

void AddPrinterDriverWizard::OnAddFile(wxCommandEvent&) {
  wxFileDialog chooser(this, "Driver Files", wxEmptyString, wxEmptyString, "All files (*)|*",
                       wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
  if (chooser.ShowModal() != wxID_OK) return;
  wxArrayString paths;
  chooser.GetPaths(paths);
  for (const wxString& path : paths) {
    if (files_->FindString(path, true) == wxNOT_FOUND) files_->Append(path);
  }
}

void AddPrinterDriverWizard::OnRemoveFile(wxCommandEvent&) {
  const int selected = files_->GetSelection();
  if (selected != wxNOT_FOUND) files_->Delete(selected);
}

}  // namespace platform::printui
