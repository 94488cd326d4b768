#include "manager/editors/send_mail_editor.h"

#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/valgen.h>

#include "manager/controls/form_layout.h"
#include "manager/controls/validators.h"

namespace manager {

using form::kBorder;
using namespace sendmail_ids;

namespace {

// One page of the notebook: a panel with its own vertical sizer, taking part
// in validation at every depth.
wxPanel* AddPage(wxNotebook& book, wxWindowID id, const wxString& tab, wxBoxSizer** sizer) {
  auto* page = new wxPanel(&book, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  page->SetExtraStyle(wxWS_EX_VALIDATE_RECURSIVELY);
  *sizer = new wxBoxSizer(wxVERTICAL);
  page->SetSizer(*sizer);
  book.AddPage(page, tab);
  return page;
}

void AddLabel(wxWindow* parent, wxSizer& sizer, const wxString& text, int flags = 0) {
  sizer.Add(new wxStaticText(parent, wxID_STATIC, text), 0, wxLEFT | wxRIGHT | wxTOP | flags,
            kBorder);
}

wxTextCtrl* AddText(wxWindow* parent, wxSizer& sizer, wxWindowID id, long style = 0,
                    const wxSize& size = wxDefaultSize, int proportion = 0) {
  auto* text = new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, size, style);
  sizer.Add(text, proportion, wxEXPAND | wxALL, kBorder);
  return text;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(SendMailDialog, wxDialog);
wxBEGIN_EVENT_TABLE(SendMailDialog, wxDialog)
wxEND_EVENT_TABLE()

void SendMailDialog::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  auto* book = new wxNotebook(this, kNotebook, wxDefaultPosition, wxDefaultSize, wxBK_TOP);
  top->Add(book, 1, wxEXPAND | wxALL, kBorder);

  wxBoxSizer* sizer = nullptr;
  wxPanel* page = AddPage(*book, kSettingsPage, "Settings", &sizer);
  AddLabel(page, *sizer, "Server:");
  server = AddText(page, *sizer, kServer);
  secure = new wxCheckBox(page, kSecure, "Use a secure connection");
  sizer->Add(secure, 0, wxALL, kBorder);
  sizer->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, kBorder);
  auto* authentication = new wxStaticBoxSizer(wxVERTICAL, page, "Authentication");
  sizer->Add(authentication, 1, wxEXPAND | wxALL, kBorder);
  wxWindow* box = authentication->GetStaticBox();
  use_name_and_password = new wxCheckBox(box, kUseNameAndPassword, "Use name and password");
  authentication->Add(use_name_and_password, 0, wxEXPAND | wxALL, kBorder);
  AddLabel(box, *authentication, "User Name:", wxEXPAND);
  user_name = AddText(box, *authentication, kUserName);
  AddLabel(box, *authentication, "Password:", wxEXPAND);
  password = AddText(box, *authentication, kPassword, wxTE_PASSWORD);

  page = AddPage(*book, kMessagePage, "Message", &sizer);
  AddLabel(page, *sizer, "To:");
  to = AddText(page, *sizer, kTo);
  AddLabel(page, *sizer, "From:");
  from = AddText(page, *sizer, kFrom);
  AddLabel(page, *sizer, "Subject:");
  subject = AddText(page, *sizer, kSubject);
  AddLabel(page, *sizer, "Body:");
  body = AddText(page, *sizer, kBody, wxTE_MULTILINE, wxSize(500, 200), 1);

  page = AddPage(*book, kAttachmentsPage, "Attachments", &sizer);
  AddLabel(page, *sizer, "Attachment Path:");
  attachment = AddText(page, *sizer, kAttachment);
  sizer->Add(new wxStaticText(page, wxID_STATIC, "Attachment name (in delivered email):"), 0,
             wxALL, kBorder);
  attachment_name = AddText(page, *sizer, kAttachmentName);

  form::AddButtonRow(*this, *top, kHelp, 130);
}

bool EditSendMail(SendMail& action, wxWindow* parent, EditFlags*) {
  SendMailDialog form;
  form.Create(parent, kDialog, "Send Mail Action");
  // Copies of the settings, written back together once every field passed.
  std::wstring server = action.Server(), from = action.From(), to = action.To();
  std::wstring subject = action.Subject(), body = action.Body();
  std::wstring attachment = action.Attachment(), attachment_name = action.AttachmentName();
  std::wstring user_name = action.UserName(), password = action.Password();
  bool secure = action.UseSecureConnection();
  bool use_name_and_password = action.UseNameAndPassword();
  form.server->SetValidator(NotEmptyValidator(&server, L"Server"));
  form.from->SetValidator(NotEmptyValidator(&from, L"From"));
  form.to->SetValidator(NotEmptyValidator(&to, L"To"));
  form.subject->SetValidator(NotEmptyValidator(&subject, L"Subject"));
  form.body->SetValidator(NotEmptyValidator(&body, L"Body"));
  form.attachment->SetValidator(TextValidator(&attachment));
  form.attachment_name->SetValidator(TextValidator(&attachment_name));
  form.secure->SetValidator(wxGenericValidator(&secure));
  form.use_name_and_password->SetValidator(wxGenericValidator(&use_name_and_password));
  form.user_name->SetValidator(TextValidator(&user_name));
  form.password->SetValidator(TextValidator(&password));
  if (form.ShowModal() != wxID_OK) return false;
  action.SetServer(server);
  action.SetFrom(from);
  action.SetTo(to);
  action.SetSubject(subject);
  action.SetBody(body);
  action.SetAttachment(attachment);
  action.SetAttachmentName(attachment_name);
  action.SetUseSecureConnection(secure);
  action.SetUseNameAndPassword(use_name_and_password);
  action.SetUserName(user_name);
  action.SetPassword(password);
  return true;
}

}  // namespace manager
