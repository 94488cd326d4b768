// The Run As editor: the account, domain and password an action group runs
// under, and its child actions.
//
// OK first checks the logon with the texts on screen (runas_logon.h), so a
// wrong name or password is caught while the administrator is still at the
// dialog; the password field shows no characters. The actions inside get
// PlainPath set whatever the caller passed: the service writes their files
// as the other account, so the manager's path checks would judge the wrong
// account's rights.
#pragma once

#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <string>

#include "manager/actions_box.h"
#include "manager/edit_flags.h"

class RunAs;

class RunAsDialog : public wxDialog {
 public:
  enum {
    ID_DIALOG = 10000,
    ID_DOMAIN = 10001,
    ID_PASSWORD = 10002,
    ID_ACCOUNT = 10007,
    ID_ACTIONS = 10028,
    ID_HELP = 10053,
  };
  static constexpr int kHelpTopic = 147;

  explicit RunAsDialog(wxWindow* parent);

  wxTextCtrl* AccountText() const { return account_text_; }
  wxTextCtrl* DomainText() const { return domain_text_; }
  wxTextCtrl* PasswordText() const { return password_text_; }
  ActionsBox* Box() const { return actions_box_; }

  std::wstring account;
  std::wstring domain;
  std::wstring password;

 private:
  void CreateControls();
  // OK: the logon check first; a refusal keeps the dialog open.
  void OnOk(wxCommandEvent& event);

  wxTextCtrl* account_text_ = nullptr;
  wxTextCtrl* domain_text_ = nullptr;
  wxTextCtrl* password_text_ = nullptr;
  ActionsBox* actions_box_ = nullptr;
};

// RunAs::Edit of the manager: true when OK copied the dialog back.
bool EditRunAs(RunAs& action, wxWindow* parent, EditFlags* flags);

// Puts EditRunAs into the table of action editors (action_editors.h).
void RegisterRunAsEditor();
