#include "manager/runas_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "common/actions/runas.h"
#include "manager/action_editors.h"
#include "manager/buttons.h"
#include "manager/editor_form.h"
#include "manager/flow_action_editors.h"
#include "manager/runas_logon.h"
#include "manager/seams.h"
#include "manager/validators.h"

namespace {

constexpr int kBorder = 5;

// A labelled text field of the user box: the label, then the field below it.
wxTextCtrl* AddField(wxWindow* parent, wxSizer* box, const wxString& label, wxWindowID id,
                     long style, const wxString& tooltip, int proportion, int field_border) {
  auto* group = new wxBoxSizer(wxVERTICAL);
  box->Add(group, proportion == 0 ? 0 : 1, wxEXPAND | wxALL, kBorder);
  group->Add(new wxStaticText(parent, wxID_STATIC, label), 0, wxLEFT | wxRIGHT, kBorder);
  auto* text = new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, style);
  text->SetToolTip(tooltip);
  group->Add(text, proportion, wxEXPAND | field_border, kBorder);
  return text;
}

}  // namespace

RunAsDialog::RunAsDialog(wxWindow* parent) {
  SetExtraStyle(wxWS_EX_VALIDATE_RECURSIVELY | wxWS_EX_BLOCK_EVENTS);
  Create(parent, ID_DIALOG, L"Run As", wxDefaultPosition, wxSize(400, 300),
         wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialog");
  CreateControls();
  GetSizer()->Fit(this);
  GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  Bind(wxEVT_BUTTON, &RunAsDialog::OnOk, this, wxID_OK);
}

void RunAsDialog::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);

  auto* user = new wxStaticBoxSizer(wxVERTICAL, this, L"User");
  top->Add(user, 0, wxEXPAND | wxALL, kBorder);
  wxWindow* user_box = user->GetStaticBox();
  account_text_ = AddField(user_box, user, L"Account:", ID_ACCOUNT, 0,
                           L"Account user name to run actions under.", 0,
                           wxLEFT | wxRIGHT | wxTOP);
  domain_text_ = AddField(user_box, user, L"Domain (use . for local account):", ID_DOMAIN, 0,
                          L"Domain the account exists in or . for local machine.", 1,
                          wxLEFT | wxRIGHT | wxTOP);
  password_text_ = AddField(user_box, user, L"Password:", ID_PASSWORD, wxTE_PASSWORD,
                            L"The password is stored with local encryption", 1, wxALL);
  account_text_->SetValidator(TextValidator(&account));
  domain_text_->SetValidator(TextValidator(&domain));
  password_text_->SetValidator(TextValidator(&password));

  auto* actions = new wxStaticBoxSizer(wxVERTICAL, this, L"Actions");
  top->Add(actions, 1, wxEXPAND | wxALL, kBorder);
  actions_box_ = new ActionsBox(actions->GetStaticBox(), ID_ACTIONS, wxDefaultPosition,
                                wxSize(300, 150));
  actions->Add(actions_box_, 1, wxEXPAND, 0);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, kBorder);
  buttons->Add(new wxButton(this, wxID_OK, L"&OK"), 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
  buttons->Add(new wxButton(this, wxID_CANCEL, L"&Cancel"), 0, wxALIGN_CENTER_VERTICAL | wxALL,
               kBorder);
  buttons->Add(new HelpButton(this, ID_HELP, kHelpTopic), 0, wxALIGN_CENTER_VERTICAL | wxALL,
               kBorder);
}

void RunAsDialog::OnOk(wxCommandEvent&) {
  // The texts on screen, not the members: a changed password is checked
  // before it is kept.
  const std::wstring refusal =
      manager::RunAsLogonRefusal(account_text_->GetValue().ToStdWstring(),
                                 domain_text_->GetValue().ToStdWstring(),
                                 password_text_->GetValue().ToStdWstring());
  if (!refusal.empty()) {
    manager::MessageBoxRequest request;
    request.text = refusal;
    request.caption = L"Kestrune error";
    request.owner = this;
    manager::CurrentSeams().prompts->ShowMessage(request);
    return;
  }
  if (!Validate() || !TransferDataFromWindow()) return;
  manager::EndAsAccepted(*this);
}

bool EditRunAs(RunAs& action, wxWindow* parent, EditFlags* flags) {
  EditFlags inner = flags != nullptr ? *flags : EditFlags();
  inner.PlainPath = true;
  RunAsDialog dialog(parent);
  manager::PlaceBelowRightOf(dialog, parent);
  dialog.Box()->SetFlags(inner);
  dialog.Box()->SetActions(action.children());
  dialog.account = action.Account();
  dialog.domain = action.Domain();
  dialog.password = action.Password();
  if (dialog.ShowModal() != wxID_OK) return false;
  action.children().children() = dialog.Box()->GetActions().children();
  action.SetAccount(dialog.account);
  action.SetDomain(dialog.domain);
  action.SetPassword(dialog.password);
  return true;
}

void RegisterRunAsEditor() { RegisterActionEditor(&EditRunAs); }
