#include "manager/editors/run_as_editor.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "manager/controls/form_layout.h"
#include "manager/controls/validators.h"
#include "manager/editors/flow_editors.h"
#include "manager/editors/run_as_logon.h"
#include "manager/seams/seams.h"

namespace manager {

using form::kBorder;
using namespace runas_ids;

namespace {

// A field of the "User" box: a group of its label and, below it, the text
// with its tooltip, bound to `target`. The group and the text grow with
// `proportion`; `text_border` says on which sides the text has its border.
wxTextCtrl* AddUserField(wxDialog& form, wxSizer& box, const wxString& label, wxWindowID id,
                         long style, const wxString& tooltip, std::wstring* target,
                         int proportion, int text_border) {
  auto* group = new wxBoxSizer(wxVERTICAL);
  box.Add(group, proportion, wxEXPAND | wxALL, kBorder);
  group->Add(new wxStaticText(&form, wxID_STATIC, label), 0, wxLEFT | wxRIGHT, kBorder);
  auto* text = new wxTextCtrl(&form, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, style,
                              TextValidator(target));
  text->SetToolTip(tooltip);
  group->Add(text, proportion, wxEXPAND | text_border, kBorder);
  return text;
}

}  // namespace

// ---- RunAsDialog

wxIMPLEMENT_DYNAMIC_CLASS(RunAsDialog, wxDialog);
wxBEGIN_EVENT_TABLE(RunAsDialog, wxDialog)
wxEND_EVENT_TABLE()

void RunAsDialog::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  wxStaticBoxSizer* user = form::AddGroup(*this, *top, "User", wxVERTICAL, 0);
  user_box = user->GetStaticBox();
  account_text = AddUserField(*this, *user, "Account:", kAccount, 0,
                              "Account user name to run actions under.", &account, 0,
                              wxLEFT | wxRIGHT | wxTOP);
  domain_text = AddUserField(*this, *user, "Domain (use . for local account):", kDomain, 0,
                             "Domain the account exists in or . for local machine.", &domain, 1,
                             wxLEFT | wxRIGHT | wxTOP);
  password_text = AddUserField(*this, *user, "Password:", kPassword, wxTE_PASSWORD,
                               "The password is stored with local encryption", &password, 1, wxALL);

  wxSizer* actions = form::AddGroup(*this, *top, "Actions", wxVERTICAL, 1);
  actions_box = new ActionsBox(this, kActions, wxDefaultPosition, wxSize(300, 150));
  actions->Add(actions_box, 1, wxEXPAND, 0);

  form::AddButtonRow(*this, *top, kHelp, kHelpTopic, /*ok_is_default=*/false);
}

// ---- RunAsDialogController

RunAsDialogController::RunAsDialogController(wxWindow* parent) {
  dialog_.Create(parent, kDialog, "Run As");
  Bind(wxEVT_BUTTON, &RunAsDialogController::OnOk, this, wxID_OK);
  Attach();
  PlaceBelowRightOf(dialog_, parent);
}

void RunAsDialogController::OnOk(wxCommandEvent&) {
  // The texts on screen, not the members: a changed password is checked
  // before it is kept.
  const std::wstring refusal = RunAsLogonRefusal(dialog_.account_text->GetValue().ToStdWstring(),
                                                 dialog_.domain_text->GetValue().ToStdWstring(),
                                                 dialog_.password_text->GetValue().ToStdWstring());
  if (!refusal.empty()) {
    CurrentSeams().prompts->ShowMessage({refusal, L"Kestrune error", Buttons::kOk, Icon::kNone,
                                         static_cast<wxWindow*>(&dialog_)});
    return;
  }
  if (!dialog_.Validate() || !dialog_.TransferDataFromWindow()) return;
  EndAsAccepted(dialog_);
}

bool EditRunAs(RunAs& action, wxWindow* parent, EditFlags* flags) {
  EditFlags inner = flags != nullptr ? *flags : EditFlags();
  inner.PlainPath = true;
  RunAsDialogController controller(parent);
  RunAsDialog& form = controller.Dialog();
  form.actions_box->SetFlags(inner);
  form.actions_box->SetActions(action.children());
  form.account = action.Account();
  form.domain = action.Domain();
  form.password = action.Password();
  if (controller.ShowModal() != wxID_OK) return false;
  action.children() = form.actions_box->GetActions();
  action.SetAccount(form.account);
  action.SetDomain(form.domain);
  action.SetPassword(form.password);
  return true;
}

}  // namespace manager
