// The Accumulate editor: the three triggers (a time-out since the last job,
// a size of the held data, a text in a document's name or content), each
// switched on by its check box, and the actions run on the joined job.
//
// AccumulateDialog is the form; AccumulateDialogController owns it, sits
// first in its chain of event handlers and gives it its behaviour: a
// trigger's fields are enabled only while its check box is ticked, and OK
// runs the checks of accumulate_checks.h on the texts as typed before
// anything is copied back. A switched-off trigger keeps the values shown in
// its disabled fields, unchecked.
#pragma once

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include "common/actions/accumulate.h"
#include "manager/controls/actions_box.h"
#include "manager/controls/dialog_controller.h"
#include "manager/controls/edit_flags.h"
#include "manager/controls/editor_form.h"

namespace manager {

namespace accumulate_ids {
inline constexpr int kDialog = 10078;
inline constexpr int kTimeoutOn = 10079;
inline constexpr int kTimeout = 10080;
inline constexpr int kSizeOn = 10081;
inline constexpr int kSize = 10082;
inline constexpr int kSizeUnit = 10083;
inline constexpr int kSearchOn = 10084;
inline constexpr int kSearchText = 10085;
inline constexpr int kSearchType = 10086;
inline constexpr int kActions = 10028;
inline constexpr int kHelp = 10053;
}  // namespace accumulate_ids

class AccumulateDialog final : public EditorForm {
 public:
  AccumulateDialog() = default;

  wxCheckBox* timeout_on_box = nullptr;
  wxTextCtrl* timeout_text = nullptr;
  wxCheckBox* size_on_box = nullptr;
  wxTextCtrl* size_text = nullptr;
  wxChoice* size_unit_choice = nullptr;
  wxCheckBox* search_on_box = nullptr;
  wxTextCtrl* search_text_field = nullptr;
  wxChoice* search_type_choice = nullptr;
  ActionsBox* actions_box = nullptr;

  // The values the controls show and OK transfers back. A choice index of
  // -1 shows no selection (a stored value the choice has no item for).
  bool size_on = false;
  int size_unit = 0;
  bool search_on = false;
  std::wstring search_text;
  int search_type = 0;
  bool timeout_on = false;
  int timeout_seconds = 0;
  int file_size = 0;

 private:
  void CreateControls() override;
  long ExtraStyle() const override { return wxWS_EX_VALIDATE_RECURSIVELY; }

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(AccumulateDialog);
  wxDECLARE_EVENT_TABLE();
};

class AccumulateDialogController final : public DialogController<AccumulateDialog> {
 public:
  explicit AccumulateDialogController(wxWindow* parent);

 private:
  // Each trigger's fields follow its check box.
  void EnableFields();
  void OnCheckBox(wxCommandEvent& event);
  void OnInitDialog(wxInitDialogEvent& event);
  // The checks in order; the first refusal is shown and keeps the dialog
  // open with everything as typed.
  void OnOk(wxCommandEvent& event);
};

// Accumulate::Edit of the manager: true when OK copied the dialog back.
// The children are edited with the flags this editor received; the dialog
// opens 25 pixels right of and below the window that holds `parent`.
bool EditAccumulate(Accumulate& action, wxWindow* parent, EditFlags* flags);

}  // namespace manager
