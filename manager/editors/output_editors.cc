#include "manager/editors/output_editors.h"

#include <wx/valgen.h>
#include <wx/valtext.h>

#include "manager/controls/buttons.h"
#include "manager/controls/form_layout.h"
#include "manager/controls/queues_list_ctrl.h"
#include "manager/controls/validators.h"
#include "manager/editors/editor_values.h"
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

// ---- The editors

namespace {

// A path field is bound straight to the action's setting: inside a Run As
// group (PlainPath) any text goes, elsewhere it is checked as a path the
// service can reach.
void BindPath(wxTextCtrl& field, std::wstring* setting, EditFlags* flags) {
  if (flags != nullptr && flags->PlainPath)
    field.SetValidator(TextValidator(setting));
  else
    field.SetValidator(FilePathValidator(setting));
}

}  // namespace

bool EditWriteFile(WriteFileOut& action, wxWindow* parent, EditFlags* flags) {
  FillEmptyWriteFilePath(action, flags != nullptr && flags->IsText,
                         flags != nullptr && flags->IsXPS);
  WriteFileDialog form;
  form.Create(parent, 10000, "Write File Action");
  form.append = action.Append();
  std::wstring path = action.Path();
  BindPath(*form.path, &path, flags);
  if (form.ShowModal() != wxID_OK) return false;
  action.SetPath(path);
  action.SetAppend(form.append);
  return true;
}

bool EditDistiller(Distiller& action, wxWindow* parent, EditFlags* flags) {
  DistillerDialog form;
  form.Create(parent, 10000, "Distiller Action");
  form.settings_file = action.Settings();
  form.timeout = action.Timeout();
  std::wstring path = action.Path();
  BindPath(*form.path, &path, flags);
  if (form.ShowModal() != wxID_OK) return false;
  action.SetPath(path);
  action.SetSettings(form.settings_file.ToStdWstring());
  action.SetTimeout(DistillerTimeoutToStore(form.timeout));
  return true;
}

bool EditRePrint(RePrint& action, wxWindow* parent, EditFlags*) {
  RePrintDialog form;
  form.Create(parent, 10000, "Reprint");
  form.printer_name = action.PrinterName();
  form.spool_paused = action.SpoolPausedJob();
  if (form.ShowModal() != wxID_OK) return false;
  action.SetPrinterName(form.printer->GetValue().ToStdWstring());
  action.SetSpoolPausedJob(form.spool_paused);
  return true;
}

bool EditRunProgram(RunProgram& action, wxWindow* parent, EditFlags*) {
  RunProgramDialog form;
  form.Create(parent, 10044, "Run Program");
  form.program = action.Program();
  form.parameters = action.Parameters();
  form.timeout = action.Timeout();
  bool std_out = action.StdOut();
  bool std_err = action.StdErr();
  form.std_out->SetValidator(wxGenericValidator(&std_out));
  form.std_err->SetValidator(wxGenericValidator(&std_err));
  if (form.ShowModal() != wxID_OK) return false;
  action.SetProgram(form.program.ToStdWstring());
  action.SetParameters(form.parameters.ToStdWstring());
  action.SetTimeout(form.timeout);
  action.SetStdOut(std_out);
  action.SetStdErr(std_err);
  return true;
}

}  // namespace manager
