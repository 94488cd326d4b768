// The Send Mail editor under a private X server: its three pages, the
// required fields checked across the pages in order, what OK stores (the
// Port never), and the password that stays masked on screen and sealed in
// the configuration file.
#include <gtest/gtest.h>
#include <wx/notebook.h>

#include <memory>

#include "common/actions/sendmail.h"
#include "common/settings.h"
#include "manager/controls/buttons.h"
#include "manager/editors/send_mail_editor.h"
#include "platform/text.h"
#include "tests/manager/editors/editor_test_support.h"
#include "tests/manager/support/dialog_hook.h"
#include "tests/manager/support/fakes.h"

namespace {

using kttest::SetTextOf;
using kttest::TextOf;
using namespace manager::sendmail_ids;

class SendMailEditor : public kttest::SeamsTest {
 protected:
  // OK as the dialog's own button does it: every field of every page is
  // checked, then copied back.
  bool EditWithOk(std::function<void(wxDialog&)> fill) {
    hook_.Answer({"SendMailDialog", L"Send Mail Action", wxID_OK, std::move(fill)});
    return manager::EditSendMail(action_, nullptr, nullptr);
  }
  void FillMessage(wxDialog& form) {
    SetTextOf(form, kTo, L"desk@example.com");
    SetTextOf(form, kFrom, L"printer@example.com");
  }

  SendMail action_;
  kttest::DialogHook hook_;
};

TEST_F(SendMailEditor, ThreePagesOfFieldsAndAMaskedPassword) {
  action_.SetPassword(L"s3cret");
  EditWithOk([](wxDialog& form) {
    EXPECT_EQ(form.GetId(), kDialog);
    auto* book = dynamic_cast<wxNotebook*>(form.FindWindow(kNotebook));
    ASSERT_NE(book, nullptr);
    ASSERT_EQ(book->GetPageCount(), 3u);
    EXPECT_EQ(book->GetPageText(0), "Settings");
    EXPECT_EQ(book->GetPageText(1), "Message");
    EXPECT_EQ(book->GetPageText(2), "Attachments");
    EXPECT_EQ(book->GetPage(0)->GetId(), kSettingsPage);
    EXPECT_EQ(book->GetPage(1)->GetId(), kMessagePage);
    EXPECT_EQ(book->GetPage(2)->GetId(), kAttachmentsPage);
    kttest::ExpectControls(form, {
        {kServer, "wxTextCtrl", L"", "TextValidator"},
        {kSecure, "wxCheckBox", L"Use a secure connection", "wxGenericValidator"},
        {kUseNameAndPassword, "wxCheckBox", L"Use name and password", "wxGenericValidator"},
        {kUserName, "wxTextCtrl", L"", "TextValidator"},
        {kPassword, "wxTextCtrl", L"", "TextValidator"},
        {kTo, "wxTextCtrl", L"", "TextValidator"},
        {kFrom, "wxTextCtrl", L"", "TextValidator"},
        {kSubject, "wxTextCtrl", L"", "TextValidator"},
        {kBody, "wxTextCtrl", L"", "TextValidator"},
        {kAttachment, "wxTextCtrl", L"", "TextValidator"},
        {kAttachmentName, "wxTextCtrl", L"", "TextValidator"},
        {kHelp, "HelpButton", L"", ""},
    });
    EXPECT_TRUE(form.FindWindow(kPassword)->HasFlag(wxTE_PASSWORD));
    EXPECT_TRUE(form.FindWindow(kBody)->HasFlag(wxTE_MULTILINE));
    EXPECT_EQ(TextOf(form, kPassword), L"s3cret");
    EXPECT_EQ(static_cast<HelpButton*>(form.FindWindow(kHelp))->Topic(), 130);
    EXPECT_TRUE(form.FindWindow(kUserName)->IsEnabled());
  });
}

TEST_F(SendMailEditor, RequiredFieldsAreNamedInOrderAndARefusalChangesNothing) {
  // A new action: no Server, no addresses.
  EXPECT_FALSE(EditWithOk([](wxDialog&) {}));
  EXPECT_EQ(seams_.prompts.MessageTexts(), std::vector<std::wstring>{L"Field Server is required"});

  seams_.prompts.messages.clear();
  EXPECT_FALSE(EditWithOk([](wxDialog& form) { SetTextOf(form, kServer, L"mail.example.com"); }));
  EXPECT_EQ(seams_.prompts.MessageTexts(), std::vector<std::wstring>{L"Field To is required"});
  EXPECT_EQ(action_.Server(), L"");

  seams_.prompts.messages.clear();
  EXPECT_FALSE(EditWithOk([&](wxDialog& form) {
    SetTextOf(form, kServer, L"mail.example.com");
    FillMessage(form);
    SetTextOf(form, kBody, L"");
  }));
  EXPECT_EQ(seams_.prompts.MessageTexts(), std::vector<std::wstring>{L"Field Body is required"});
  EXPECT_EQ(action_.To(), L"");
}

TEST_F(SendMailEditor, OkStoresEveryFieldKeepsThePortAndTheBodysLines) {
  action_.SetPort(2525);
  const std::wstring body = L"Dear ?UN?,\n\nyour job ?DN? is attached.\n\n  -- the printer\n";
  EXPECT_TRUE(EditWithOk([&](wxDialog& form) {
    SetTextOf(form, kServer, L"  ");  // only blanks: accepted
    FillMessage(form);
    SetTextOf(form, kSubject, L"Job ?DN?");
    SetTextOf(form, kBody, body);
    SetTextOf(form, kAttachment, L"");
    SetTextOf(form, kAttachmentName, L"");
    kttest::SetChecked(form, kSecure, true);
    kttest::SetChecked(form, kUseNameAndPassword, true);  // with an empty name: accepted
  }));
  EXPECT_TRUE(seams_.prompts.messages.empty());
  EXPECT_EQ(action_.Server(), L"  ");
  EXPECT_EQ(action_.To(), L"desk@example.com");
  EXPECT_EQ(action_.From(), L"printer@example.com");
  EXPECT_EQ(action_.Subject(), L"Job ?DN?");
  EXPECT_EQ(action_.Body(), body);
  EXPECT_EQ(action_.Attachment(), L"");
  EXPECT_EQ(action_.AttachmentName(), L"");
  EXPECT_TRUE(action_.UseSecureConnection());
  EXPECT_TRUE(action_.UseNameAndPassword());
  EXPECT_EQ(action_.UserName(), L"");
  EXPECT_EQ(action_.Port(), 2525);

  // Opened again, the body shows its lines as stored.
  EXPECT_TRUE(EditWithOk([&](wxDialog& form) { EXPECT_EQ(TextOf(form, kBody), body); }));
  EXPECT_EQ(action_.Body(), body);
}

TEST_F(SendMailEditor, CancelChangesNothing) {
  action_.SetServer(L"mail.example.com");
  hook_.Answer({"SendMailDialog", L"", wxID_CANCEL, [](wxDialog& form) {
                  SetTextOf(form, kServer, L"other.example.com");
                  SetTextOf(form, kPassword, L"typed");
                }});
  EXPECT_FALSE(manager::EditSendMail(action_, nullptr, nullptr));
  EXPECT_EQ(action_.Server(), L"mail.example.com");
  EXPECT_EQ(action_.Password(), L"");
}

TEST_F(SendMailEditor, ThePasswordTypedReachesTheConfigurationFileOnlySealed) {
  auto mail = std::make_shared<SendMail>();
  mail->SetServer(L"mail.example.com");
  mail->SetTo(L"desk@example.com");
  mail->SetFrom(L"printer@example.com");
  hook_.Answer({"SendMailDialog", L"", wxID_OK, [](wxDialog& form) {
                  SetTextOf(form, kUserName, L"relay");
                  SetTextOf(form, kPassword, L"Pa55-word-typed");
                }});
  ASSERT_TRUE(manager::EditSendMail(*mail, nullptr, nullptr));
  Settings settings;
  settings.ports().Before().children().Add(mail);
  const std::string path = root_.File("config.xml");
  settings.Save(platform::FromUtf8(path));
  const std::string bytes = kttest::ReadFileBytes(path);
  ASSERT_NE(bytes.find("<UserName>relay</UserName>"), std::string::npos);
  EXPECT_EQ(bytes.find("Pa55-word-typed"), std::string::npos);

  Settings loaded;
  loaded.Load(platform::FromUtf8(path));
  auto& reread = static_cast<SendMail&>(*loaded.ports().Before().children().children().at(0));
  EXPECT_EQ(reread.Password(), L"Pa55-word-typed");
}

}  // namespace
