#include "manager/editors/output_editors.h"

#include <wx/valgen.h>

#include "manager/controls/validators.h"
#include "manager/editors/editor_values.h"
#include "manager/editors/output_forms.h"

namespace manager {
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
