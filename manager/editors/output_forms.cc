#include "manager/editors/output_forms.h"

#include <wx/valgen.h>
#include <wx/valtext.h>

#include "manager/controls/buttons.h"
#include "manager/controls/form_layout.h"
#include "manager/controls/queues_list_ctrl.h"
#include "manager/controls/validators.h"
#include "manager/editors/number_validator.h"

namespace manager {

using form::AddButtonRow;
using form::AddGroup;
using form::AddLabel;
using form::AddRow;
using form::AddRowButton;
using form::AddRowField;
using form::kBorder;
using namespace output_ids;

namespace {

// The path field of Write File and Distiller: a row of the text and an
// Insert Field button.
wxTextCtrl* AddPathRow(wxDialog& form, wxSizer& group) {
  wxSizer* row = AddRow(group);
  auto* path = new wxTextCtrl(&form, kPath, wxEmptyString, wxDefaultPosition, wxSize(300, -1));
  AddRowField(*row, path);
  AddRowButton(*row, new InsertFieldButton(&form, kPathInsertField, kPath));
  return path;
}

}  // namespace

// ---- WriteFileDialog

wxIMPLEMENT_DYNAMIC_CLASS(WriteFileDialog, wxDialog);
wxBEGIN_EVENT_TABLE(WriteFileDialog, wxDialog)
wxEND_EVENT_TABLE()

void WriteFileDialog::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  wxSizer* group = AddGroup(*this, *top, "Path");
  path = AddPathRow(*this, *group);
  group->Add(new wxCheckBox(this, kWriteFileAppend, "Append File", wxDefaultPosition, wxDefaultSize,
                            wxCHK_2STATE, wxGenericValidator(&append)),
             0, wxALL, kBorder);
  AddButtonRow(*this, *top, kWriteFileHelp, 80);
}

// ---- DistillerDialog

wxIMPLEMENT_DYNAMIC_CLASS(DistillerDialog, wxDialog);
wxBEGIN_EVENT_TABLE(DistillerDialog, wxDialog)
wxEND_EVENT_TABLE()

void DistillerDialog::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  wxSizer* group = AddGroup(*this, *top, "Create PDF");
  AddLabel(*this, *group, "Path", wxEXPAND);
  path = AddPathRow(*this, *group);

  AddLabel(*this, *group, "Timeout: (seconds)", wxEXPAND);
  group->Add(new wxTextCtrl(this, kDistillerTimeout, wxEmptyString, wxDefaultPosition,
                            wxDefaultSize, 0, NumberValidator(&timeout)),
             0, wxEXPAND | wxALL, kBorder);

  AddLabel(*this, *group, "Settings File: (Leave blank for default)", wxEXPAND);
  wxSizer* row = AddRow(*group);
  AddRowField(*row, new wxTextCtrl(this, kDistillerSettings, wxEmptyString, wxDefaultPosition,
                                   wxDefaultSize, 0, wxGenericValidator(&settings_file)));
  AddRowButton(*row,
               new BrowseButton(this, kDistillerBrowse, kDistillerSettings, kJobOptionsFilter));
  AddButtonRow(*this, *top, kDistillerHelp, 100);
}

// ---- RePrintDialog

wxIMPLEMENT_DYNAMIC_CLASS(RePrintDialog, wxDialog);
wxBEGIN_EVENT_TABLE(RePrintDialog, wxDialog)
wxEND_EVENT_TABLE()

void RePrintDialog::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  wxSizer* group = AddGroup(*this, *top, "Printer");
  printer = new PrinterChoice(this, kRePrintPrinter, wxEmptyString, wxDefaultPosition,
                              wxDefaultSize, wxArrayString(), wxCB_DROPDOWN,
                              ComboBoxValidatorBugFix(&printer_name));
  group->Add(printer, 1, wxEXPAND | wxALL, kBorder);
  group->Add(new wxCheckBox(this, kRePrintSpoolPaused, "Spool paused print job", wxDefaultPosition,
                            wxDefaultSize, wxCHK_2STATE, wxGenericValidator(&spool_paused)),
             0, wxEXPAND | wxALL, kBorder);
  AddButtonRow(*this, *top, kRePrintHelp, 70);
}

// ---- RunProgramDialog

wxIMPLEMENT_DYNAMIC_CLASS(RunProgramDialog, wxDialog);
wxBEGIN_EVENT_TABLE(RunProgramDialog, wxDialog)
wxEND_EVENT_TABLE()

void RunProgramDialog::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  wxSizer* group = AddGroup(*this, *top, "Program Details");

  AddLabel(*this, *group, "Program:");
  wxSizer* program_row = AddRow(*group);
  program_text = new wxTextCtrl(this, kRunProgramProgram, wxEmptyString, wxDefaultPosition,
                                wxSize(300, -1), 0, wxTextValidator(wxFILTER_NONE, &program));
  AddRowField(*program_row, program_text);
  AddRowButton(*program_row,
               new BrowseButton(this, kRunProgramBrowse, kRunProgramProgram, kProgramFilter));

  AddLabel(*this, *group, "Parameters:");
  wxSizer* parameters_row = AddRow(*group);
  AddRowField(*parameters_row,
              new wxTextCtrl(this, kRunProgramParameters, wxEmptyString, wxDefaultPosition,
                             wxDefaultSize, 0, wxTextValidator(wxFILTER_NONE, &parameters)));
  AddRowButton(*parameters_row,
               new InsertFieldButton(this, kRunProgramInsertField, kRunProgramParameters));

  AddLabel(*this, *group, "Timeout (seconds):");
  group->Add(new wxTextCtrl(this, kRunProgramTimeout, wxEmptyString, wxDefaultPosition,
                            wxDefaultSize, 0, NumberValidator(&timeout)),
             1, wxEXPAND | wxALL, kBorder);

  std_out = new wxCheckBox(this, kRunProgramStdOut, "Pipe STDOUT to log", wxDefaultPosition,
                           wxDefaultSize, wxCHK_2STATE);
  group->Add(std_out, 0, wxALL, kBorder);
  std_err = new wxCheckBox(this, kRunProgramStdErr, "Pipe STDERR to log?", wxDefaultPosition,
                           wxDefaultSize, wxCHK_2STATE);
  group->Add(std_err, 0, wxALL, kBorder);
  AddButtonRow(*this, *top, kRunProgramHelp, 85);
}

}  // namespace manager
