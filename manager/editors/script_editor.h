// The script editor: a resizable window with the Script action's code in a
// code editor, a toolbar with Run (a test run of the text as it stands, on a
// dummy job; script_test_run.h) and Fields (the test-fields script that
// fills the dummy job first), and OK, Cancel and Help.
//
// ScriptEditorDialog and ScriptFieldsEditor are the forms;
// ScriptEditorDialogController owns the editor's form, sits first in its
// chain of event handlers and gives it its behaviour. The window's place is
// remembered from one OK to the next (script_placement.h); a place that
// cannot be saved is reported and does not keep the script from being
// accepted. Test fields accepted in the fields editor are kept only when the
// script editor itself is accepted.
#pragma once

#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/toolbar.h>

#include <string>

#include "common/actions/script.h"
#include "manager/controls/code_editor.h"
#include "manager/controls/dialog_controller.h"
#include "manager/controls/edit_flags.h"
#include "manager/controls/editor_form.h"
#include "manager/editors/script_test_run.h"

namespace manager {

namespace script_ids {
inline constexpr int kCode = 10002;
inline constexpr int kToolbar = 10074;
inline constexpr int kRun = 10075;
inline constexpr int kFields = 10076;
inline constexpr int kFieldsDialog = 10077;
inline constexpr int kFieldsCode = 10000;
inline constexpr int kHelp = 10051;
inline constexpr int kHelpTopic = 140;
}  // namespace script_ids

class ScriptEditorDialog final : public EditorForm {
 public:
  ScriptEditorDialog() = default;

  // The toolbar's pictures by the names the form asks for; an empty bitmap
  // for any other name.
  static wxBitmap GetBitmapResource(const wxString& name);

  wxToolBar* toolbar = nullptr;
  CodeEditor* code_editor = nullptr;
  // Bound to the code editor by a CodeEditorValidator, which checks the
  // text as VBScript whatever the action's language.
  std::wstring code;
  std::wstring language;  // carried through; no control shows it

 private:
  void CreateControls() override;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(ScriptEditorDialog);
  wxDECLARE_EVENT_TABLE();
};

class ScriptFieldsEditor final : public EditorForm {
 public:
  ScriptFieldsEditor() = default;

  CodeEditor* code_editor = nullptr;
  std::wstring fields;  // bound to the code editor as the script's code is

 private:
  void CreateControls() override;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(ScriptFieldsEditor);
  wxDECLARE_EVENT_TABLE();
};

// Shown while a test run goes on, over the script editor: its Stop (or
// Escape, or the close box) stops the run; it closes by itself with OK when
// the run has ended. The boxes the run shows appear over it; the Stop of a
// log line's box stops the run as well.
class ScriptRunDialog final : public wxDialog {
 public:
  ScriptRunDialog() = default;
  bool Create(wxWindow* parent, ScriptTestRun& run);

  static constexpr int kStop = wxID_STOP;

 private:
  void OnStop(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnTimer(wxTimerEvent& event);
  void ShowStopping();

  ScriptTestRun* run_ = nullptr;
  wxStaticText* state_ = nullptr;
  wxTimer timer_;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(ScriptRunDialog);
};

class ScriptEditorDialogController final : public DialogController<ScriptEditorDialog> {
 public:
  explicit ScriptEditorDialogController(wxWindow* parent);

  // Also puts the text into the code editor.
  void SetCode(const std::wstring& code);
  // The language the test run uses; OK keeps it unchanged.
  void SetLanguage(const std::wstring& language) { dialog_.language = language; }
  void SetTestFields(const std::wstring& fields) { test_fields_ = fields; }
  const std::wstring& Code() const { return dialog_.code; }
  const std::wstring& Language() const { return dialog_.language; }
  const std::wstring& TestFields() const { return test_fields_; }

 private:
  // Restores the saved place; any trouble leaves the centred place.
  void OnInitDialog(wxInitDialogEvent& event);
  // Checks and takes the code, saves the place (a failure is reported)
  // and ends the dialog as accepted.
  void OnOk(wxCommandEvent& event);
  // The test run of the text as it stands now.
  void OnRun(wxCommandEvent& event);
  void OnFields(wxCommandEvent& event);

  std::wstring test_fields_;
};

// Script::Edit of the manager: true when OK copied the code, language and
// test fields back. The flags are not read.
bool EditScript(Script& action, wxWindow* parent, EditFlags* flags);

// Runs the test run of `scripts` with ScriptRunDialog over `editor` until
// it has ended or was stopped.
void RunScriptTest(wxWindow* editor, const ScriptTestScripts& scripts);

}  // namespace manager
