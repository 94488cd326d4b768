#include "manager/editors/script_editor.h"

#include <wx/button.h>
#include <wx/display.h>
#include <wx/sizer.h>

#include "common/exception.h"
#include "manager/controls/form_layout.h"
#include "manager/controls/pictures.h"
#include "manager/controls/validators.h"
#include "manager/editors/script_placement.h"
#include "manager/seams/seams.h"

namespace manager {

using form::kBorder;
using namespace script_ids;

namespace {

constexpr long kScriptEditorStyle = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX |
                                    wxMAXIMIZE_BOX | wxMINIMIZE_BOX | wxCLIP_CHILDREN;
// How often the run's window looks for boxes to show and for the run's end.
constexpr int kRunPollMs = 50;

CodeEditor* AddCodeEditor(wxDialog& form, wxSizer& top, wxWindowID id) {
  auto* editor = new CodeEditor(&form, id, wxEmptyString, wxDefaultPosition, wxSize(500, 300),
                                wxTE_MULTILINE);
  top.Add(editor, 1, wxEXPAND | wxALL, kBorder);
  return editor;
}

void SavePlacement(wxDialog& dialog) {
  const ShowState state = dialog.IsMaximized()   ? ShowState::kMaximised
                          : dialog.IsIconized() ? ShowState::kOther
                                                : ShowState::kNormal;
  const wxRect r = dialog.GetRect();
  WriteSavedPlacement(DecideSave(state, {r.x, r.y, r.GetRight() + 1, r.GetBottom() + 1}));
}

void RestorePlacement(wxDialog& dialog) {
  const wxSize display = wxGetDisplaySize();
  const Restore restore = DecideRestore(ReadSavedPlacement(), display.x, display.y);
  switch (restore.kind) {
    case Restore::Kind::kNothing:
      break;
    case Restore::Kind::kMaximise:
      dialog.Maximize();
      break;
    case Restore::Kind::kRectangle:
      dialog.SetSize(restore.rect.left, restore.rect.top, restore.rect.right - restore.rect.left,
                     restore.rect.bottom - restore.rect.top);
      break;
  }
}

}  // namespace

// ---- ScriptEditorDialog

wxIMPLEMENT_DYNAMIC_CLASS(ScriptEditorDialog, wxDialog);
wxBEGIN_EVENT_TABLE(ScriptEditorDialog, wxDialog)
wxEND_EVENT_TABLE()

wxBitmap ScriptEditorDialog::GetBitmapResource(const wxString& name) {
  if (name == "run-script") return LoadPicture(Picture::kRunScript);
  if (name == "fields") return LoadPicture(Picture::kFields);
  return wxNullBitmap;
}

void ScriptEditorDialog::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  toolbar = new wxToolBar(this, kToolbar, wxDefaultPosition, wxDefaultSize,
                          wxTB_FLAT | wxTB_HORIZONTAL | wxTB_TEXT | wxTB_NODIVIDER, "toolbar");
  toolbar->SetToolBitmapSize(wxSize(32, 32));
  toolbar->AddTool(kRun, "Run", GetBitmapResource("run-script"), wxNullBitmap, wxITEM_NORMAL,
                   "Run script", "Run Script");
  toolbar->AddTool(kFields, "Fields", GetBitmapResource("fields"), wxNullBitmap, wxITEM_NORMAL,
                   "Set field values for testing", "Set field values for testing");
  toolbar->Realize();
  top->Add(toolbar, 0, wxEXPAND | wxALL, kBorder);
  code_editor = AddCodeEditor(*this, *top, kCode);
  code_editor->SetValidator(CodeEditorValidator(&code));
  form::AddButtonRow(*this, *top, kHelp, kHelpTopic);
}

// ---- ScriptFieldsEditor

wxIMPLEMENT_DYNAMIC_CLASS(ScriptFieldsEditor, wxDialog);
wxBEGIN_EVENT_TABLE(ScriptFieldsEditor, wxDialog)
wxEND_EVENT_TABLE()

void ScriptFieldsEditor::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  code_editor = AddCodeEditor(*this, *top, kFieldsCode);
  code_editor->SetValidator(CodeEditorValidator(&fields));
  form::AddButtonRow(*this, *top, kHelp, kHelpTopic);
}

// ---- ScriptRunDialog

wxIMPLEMENT_DYNAMIC_CLASS(ScriptRunDialog, wxDialog);

bool ScriptRunDialog::Create(wxWindow* parent, ScriptTestRun& run) {
  run_ = &run;
  if (!wxDialog::Create(parent, wxID_ANY, "Script Test Run", wxDefaultPosition, wxDefaultSize,
                        wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)) {
    return false;
  }
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  state_ = new wxStaticText(this, wxID_STATIC, "The script is running.");
  top->Add(state_, 0, wxALL, 10);
  auto* stop = new wxButton(this, kStop, "&Stop");
  stop->SetDefault();
  top->Add(stop, 0, wxALIGN_RIGHT | wxALL, 10);
  SetEscapeId(kStop);
  top->SetSizeHints(this);
  top->SetMinSize(wxSize(280, -1));
  Fit();
  Centre(wxBOTH);
  Bind(wxEVT_BUTTON, &ScriptRunDialog::OnStop, this, kStop);
  Bind(wxEVT_CLOSE_WINDOW, &ScriptRunDialog::OnClose, this);
  timer_.SetOwner(this);
  Bind(wxEVT_TIMER, &ScriptRunDialog::OnTimer, this);
  timer_.Start(kRunPollMs);
  return true;
}

void ScriptRunDialog::OnStop(wxCommandEvent&) {
  run_->Stop();
  ShowStopping();
}

void ScriptRunDialog::ShowStopping() {
  state_->SetLabel("Stopping the script...");
  FindWindow(kStop)->Disable();
}

void ScriptRunDialog::OnClose(wxCloseEvent&) {
  wxCommandEvent stop;
  OnStop(stop);
}

void ScriptRunDialog::OnTimer(wxTimerEvent&) {
  if (!IsModal()) return;
  run_->ServeRequests();
  if (run_->Finished() && IsModal()) {
    EndModal(wxID_OK);
    return;
  }
  // Stopped from a log line's box.
  if (run_->Stopped() && FindWindow(kStop)->IsEnabled()) ShowStopping();
}

void RunScriptTest(wxWindow* editor, const ScriptTestScripts& scripts) {
  ScriptTestRun run(scripts, editor);
  ScriptRunDialog window;
  window.Create(editor, run);
  if (window.ShowModal() != wxID_OK) run.Stop();
  run.Finish();
}

// ---- ScriptEditorDialogController

ScriptEditorDialogController::ScriptEditorDialogController(wxWindow* parent) {
  dialog_.Create(parent, wxID_ANY, "Script Action Editor", wxDefaultPosition, wxDefaultSize,
                 kScriptEditorStyle);
  Bind(wxEVT_BUTTON, &ScriptEditorDialogController::OnOk, this, wxID_OK);
  Bind(wxEVT_TOOL, &ScriptEditorDialogController::OnRun, this, kRun);
  Bind(wxEVT_TOOL, &ScriptEditorDialogController::OnFields, this, kFields);
  Bind(wxEVT_INIT_DIALOG, &ScriptEditorDialogController::OnInitDialog, this);
  Attach();
}

void ScriptEditorDialogController::SetCode(const std::wstring& code) {
  dialog_.code = code;
  dialog_.code_editor->SetText(code);
}

void ScriptEditorDialogController::OnInitDialog(wxInitDialogEvent&) {
  // Not passed on: the code editor holds the code already (SetCode).
  try {
    RestorePlacement(dialog_);
  } catch (...) {
    // A place that cannot be read back leaves the editor centred.
  }
}

void ScriptEditorDialogController::OnOk(wxCommandEvent&) {
  if (!dialog_.Validate() || !dialog_.TransferDataFromWindow()) return;
  // The place is a convenience: failing to keep it must not cost the
  // script, so it is reported and the editor still closes accepted.
  try {
    SavePlacement(dialog_);
  } catch (const Exception& e) {
    CurrentSeams().prompts->ShowMessage(
        {L"The script editor's window position could not be saved.\n\n" + e.Message(),
         L"Kestrune", Buttons::kOk, Icon::kWarning, static_cast<wxWindow*>(&dialog_)});
  }
  EndAsAccepted(dialog_);
}

void ScriptEditorDialogController::OnRun(wxCommandEvent&) {
  // The text as it stands, accepted or not.
  RunScriptTest(&dialog_,
                {test_fields_, dialog_.code_editor->GetText().ToStdWstring(), dialog_.language});
}

void ScriptEditorDialogController::OnFields(wxCommandEvent&) {
  ScriptFieldsEditor fields;
  fields.Create(&dialog_, kFieldsDialog, "Script Fields Editor", wxDefaultPosition, kEditorSize,
                kEditorStyle | wxTAB_TRAVERSAL);
  fields.fields = test_fields_;
  if (fields.ShowModal() == wxID_OK) test_fields_ = fields.fields;
}

bool EditScript(Script& action, wxWindow* parent, EditFlags*) {
  ScriptEditorDialogController controller(parent);
  controller.SetCode(action.Code());
  controller.SetLanguage(action.Language());
  controller.SetTestFields(action.TestFields());
  if (controller.ShowModal() != wxID_OK) return false;
  action.SetCode(controller.Code());
  action.SetLanguage(controller.Language());
  action.SetTestFields(controller.TestFields());
  return true;
}

}  // namespace manager
