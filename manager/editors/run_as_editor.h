// The Run As editor: the account, domain and password an action group runs
// under, and its child actions.
//
// RunAsDialog is the form; RunAsDialogController owns it, sits first in its
// chain of event handlers and gives it its behaviour: OK first checks the
// logon with the texts on screen (run_as_logon.h), so a wrong name or
// password is caught while the administrator is still at the dialog. The
// password field shows no characters. The actions inside get PlainPath set
// whatever the caller passed: the service writes their files as the other
// account, so the manager's path checks would judge the wrong account's
// rights.
#pragma once

#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <string>

#include "common/actions/runas.h"
#include "manager/controls/actions_box.h"
#include "manager/controls/dialog_controller.h"
#include "manager/controls/edit_flags.h"
#include "manager/controls/editor_form.h"

namespace manager {

namespace runas_ids {
inline constexpr int kDialog = 10000;
inline constexpr int kDomain = 10001;
inline constexpr int kPassword = 10002;
inline constexpr int kAccount = 10007;
inline constexpr int kActions = 10028;
inline constexpr int kHelp = 10053;
inline constexpr int kHelpTopic = 147;
}  // namespace runas_ids

class RunAsDialog final : public EditorForm {
 public:
  RunAsDialog() = default;

  wxStaticBox* user_box = nullptr;
  wxTextCtrl* account_text = nullptr;
  wxTextCtrl* domain_text = nullptr;
  wxTextCtrl* password_text = nullptr;
  ActionsBox* actions_box = nullptr;

  // Bound to the three texts; OK transfers them only after the logon check.
  std::wstring account;
  std::wstring domain;
  std::wstring password;

 private:
  void CreateControls() override;
  // The texts sit in the "User" box, not on the dialog itself.
  long ExtraStyle() const override { return wxWS_EX_VALIDATE_RECURSIVELY; }

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(RunAsDialog);
  wxDECLARE_EVENT_TABLE();
};

class RunAsDialogController final : public DialogController<RunAsDialog> {
 public:
  // Builds the dialog and places it 25 pixels right of and below the window
  // that holds `parent`.
  explicit RunAsDialogController(wxWindow* parent);

 private:
  // The logon check first; a refusal keeps the dialog open.
  void OnOk(wxCommandEvent& event);
};

// RunAs::Edit of the manager: true when OK copied the dialog back.
bool EditRunAs(RunAs& action, wxWindow* parent, EditFlags* flags);

}  // namespace manager
