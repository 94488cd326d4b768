// The Send Mail editor: three pages of a notebook — the server with its
// security and sign-in ("Settings"), the addresses, subject and body
// ("Message"), the file to attach ("Attachments").
//
// Every field is bound by its validator to the action's setting, so the
// action changes exactly when OK passes: the five required fields are
// checked across all pages in creation order (Server; To, From, Subject,
// Body), the first empty one is named and the dialog stays on the page
// showing. The password field masks what it shows; the password reaches
// nothing but the action, whose configuration file keeps it sealed. The
// action's Port has no field and never changes here.
#pragma once

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "common/actions/sendmail.h"
#include "manager/controls/edit_flags.h"
#include "manager/controls/editor_form.h"

namespace manager {

namespace sendmail_ids {
inline constexpr int kDialog = 10056;
inline constexpr int kNotebook = 10057;
inline constexpr int kSettingsPage = 10058;
inline constexpr int kMessagePage = 10059;
inline constexpr int kAttachmentsPage = 10060;
inline constexpr int kServer = 10061;
inline constexpr int kSecure = 10041;
inline constexpr int kUseNameAndPassword = 10071;
inline constexpr int kUserName = 10072;
inline constexpr int kPassword = 10073;
inline constexpr int kTo = 10063;
inline constexpr int kFrom = 10064;
inline constexpr int kSubject = 10065;
inline constexpr int kBody = 10066;
inline constexpr int kAttachment = 10067;
inline constexpr int kAttachmentName = 10068;
inline constexpr int kHelp = 10000;
}  // namespace sendmail_ids

class SendMailDialog final : public EditorForm {
 public:
  SendMailDialog() = default;

  wxTextCtrl* server = nullptr;
  wxCheckBox* secure = nullptr;
  wxCheckBox* use_name_and_password = nullptr;
  wxTextCtrl* user_name = nullptr;
  wxTextCtrl* password = nullptr;
  wxTextCtrl* to = nullptr;
  wxTextCtrl* from = nullptr;
  wxTextCtrl* subject = nullptr;
  wxTextCtrl* body = nullptr;
  wxTextCtrl* attachment = nullptr;
  wxTextCtrl* attachment_name = nullptr;

 private:
  void CreateControls() override;
  // The fields sit on the notebook's pages, not on the dialog.
  long ExtraStyle() const override { return wxWS_EX_VALIDATE_RECURSIVELY; }

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(SendMailDialog);
  wxDECLARE_EVENT_TABLE();
};

// SendMail::Edit of the manager: true when OK wrote the fields into the
// action. The flags are not read.
bool EditSendMail(SendMail& action, wxWindow* parent, EditFlags* flags);

}  // namespace manager
