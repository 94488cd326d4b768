// The add-printer-driver wizard: two pages, the driver (name, version, data
// type) and its dependent files. Finish registers the driver in the spooler;
// a refusal (a driver of that name is installed already, for one) is shown
// and the wizard stays on its last page.
#pragma once

#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

#include "platform/spooler/spooler.h"

namespace platform::printui {

class AddPrinterDriverWizard final : public wxWizard {
 public:
  enum {
    ID_WIZARD = 10220,
    ID_NAME,
    ID_VERSION,
    ID_DATATYPE,
    ID_FILES,
    ID_ADD_FILE,
    ID_REMOVE_FILE,
  };

  explicit AddPrinterDriverWizard(wxWindow* parent);

  wxWizardPageSimple* DriverPage() const { return driver_page_; }
  wxWizardPageSimple* FilesPage() const { return files_page_; }
  // The driver the pages describe.
  spooler::DriverInfo3 GetDriver() const;
  // Runs the wizard from its first page; true when a driver was registered.
  [[nodiscard]] bool Run();

 private:
  void BuildDriverPage();
  void BuildFilesPage();
  void OnPageChanging(wxWizardEvent& event);
  void OnAddFile(wxCommandEvent& event);
  void OnRemoveFile(wxCommandEvent& event);

  wxWizardPageSimple* driver_page_ = nullptr;
  wxWizardPageSimple* files_page_ = nullptr;
  wxTextCtrl* name_ = nullptr;
  wxChoice* version_ = nullptr;
  wxChoice* datatype_ = nullptr;
  wxListBox* files_ = nullptr;
  bool registered_ = false;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(AddPrinterDriverWizard);
  wxDECLARE_EVENT_TABLE();
  AddPrinterDriverWizard() = default;
};

}  // namespace platform::printui
