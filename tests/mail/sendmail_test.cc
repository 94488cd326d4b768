/*
 * Tests the SendMail action from configuration to delivery: it is set up, run against a
 * LoopbackSmtp server, and the received mail is parsed back. Failures are read from the job's
 * exception fields after running the action inside an ActionList. The file also checks
 * CleanSubject, the exception texts, and a save and load round trip through the SXP writer and
 * parser, where the password is stored sealed. SendMailTest::SetUp writes a 200000-byte spool file
 * and sets the job fields that the ?UN?, ?DN?, ?DY? and ?PF? placeholders expand from.
 */
#include "common/actions/sendmail.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "common/actions/actionlist.h"
#include "common/actions/runas.h"
#include "common/jobaccess.h"
#include "common/sxp/parser.h"
#include "common/sxp/writer.h"
#include "platform/mail/smtp.h"
#include "platform/text.h"
#include "tests/config/job_fixture.h"
#include "tests/mail/loopback_smtp.h"

namespace {

using platform::FromUtf8;
using platform::ToUtf8;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // This uses a different pattern from message_test; for example, i = 20 gives 140 + 1 = 141.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 13) & 0xff);
  return bytes;
}

// Writes the action's element to a file of its own.
bool Save(const SendMail& action, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  {
    // The writer lives in its own scope so it is destroyed before the stream it was given is
    // closed. The function returns false when either fopen or fclose fails.
    SXP::Writer writer(file);
    writer.WriteObject(action, SXP::Attributes());
  }
  return std::fclose(file) == 0;
}

TEST(SendMailSubject, CleaningDropsLeadingBlanksAndControlsAndCutsAt997) {
  const std::wstring long_text(1200, L'x');
  const std::wstring emoji = L"\U0001F600";
  struct Case {
    std::wstring text;
    std::wstring cleaned;
  };
  // Leading blanks, tabs, CR and LF are dropped, and controls inside the text are removed, while a
  // trailing space and 0x7f stay. In the surrogate cases, 996 'y' plus an emoji would need 998
  // units, so the emoji goes whole; 995 plus the emoji fits exactly in 997, so only 'z' is cut.
  const Case cases[] = {
      {L"  Print file from alice", L"Print file from alice"},
      {L"\t\r\n Report\tQ1\r\n done ", L"ReportQ1 done "},
      {L"a\x01\x1f" L"b\x7f", L"ab\x7f"},
      {L"   ", L""},
      {long_text, std::wstring(997, L'x')},
      {L"  " + long_text, std::wstring(997, L'x')},
      // A character outside the BMP takes two of the 997 units and is never
      // split.
      {std::wstring(996, L'y') + emoji, std::wstring(996, L'y')},
      {std::wstring(995, L'y') + emoji + L"z", std::wstring(995, L'y') + emoji},
  };
  for (const Case& c : cases) {
    // The first 40 characters of the input name the failing case.
    EXPECT_EQ(SendMail::CleanSubject(c.text), c.cleaned) << ToUtf8(c.text.substr(0, 40));
  }
}

TEST(SendMailExceptions, TextsAndCodesOfTheLibraries) {
  const SMTPException smtp(7, L"Couldn't connect to server");
  EXPECT_EQ(smtp.Message(), L"SocketTools smtp error: Couldn't connect to server");
  // An SMTPException keeps the code it was given, while a MimeException always reports 0; an empty
  // text gives a fixed fallback message.
  EXPECT_EQ(smtp.Code(), 7u);
  EXPECT_EQ(SMTPException(3, L"").Message(), L"Unknown error returned from SocketTools");
  const MimeException mime(L"bad");
  EXPECT_EQ(mime.Message(), L"SocketTools mime error: bad (sendmail-356)");
  EXPECT_EQ(mime.Code(), 0u);
  EXPECT_EQ(MimeException(L"").Message(), L"Unknown error returned from SocketTools (sendmail-350)");
  const Exception& base = smtp;  // a handler of Exception catches both
  EXPECT_FALSE(base.IsQuiet());
}

class SendMailTest : public kttest::JobTest {
 protected:
  void SetUp() override {
    const std::string why = kttest::LoopbackSmtp::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    spool_ = root_.File("HLY1234.tmp");
    spool_bytes_ = Pattern(200000);
    kttest::WriteFileBytes(spool_, spool_bytes_);
    SetJobText(job(), &Ijob::put_PrintFilePath, FromUtf8(spool_));
    SetJobText(job(), &Ijob::put_UserName, L"alice");
    SetJobText(job(), &Ijob::put_DocumentName, L"C:\\Docs\\Quarterly Report.docx");
  }
  // Clears the trusted certificate so a test that set it leaves no trust behind for the next test.
  void TearDown() override { platform::mail::SetTrustedCertificatesForTesting(std::string()); }

  std::shared_ptr<SendMail> MakeAction(int port) {
    auto action = std::make_shared<SendMail>();
    action->SetServer(L"127.0.0.1");
    action->SetPort(port);
    action->SetFrom(L"printer@example.org");
    action->SetTo(L"office@example.org");
    return action;
  }

  // Runs the action as a port's list does: a failure lands in the job.
  void RunInList(const ActionPtr& action) {
    ActionList list;
    list.children().Add(action);
    // Run through the list, a failure is stored in the job and read back by Failed, Code and
    // Description instead of being thrown into the test.
    list.Run(job(), true);
  }

  bool Failed() { return JobFlag(job(), &Ijob::get_Exception); }
  long Code() { return JobLong(job(), &Ijob::get_ExceptionCode); }
  std::string Description() { return ToUtf8(JobText(job(), &Ijob::get_ExceptionDescription)); }

  std::string spool_;
  std::string spool_bytes_;
};

TEST_F(SendMailTest, DefaultsSendTheSpoolFileToTo) {
  kttest::LoopbackSmtp server;
  ASSERT_TRUE(server.started());
  auto action = MakeAction(server.port());
  // With the defaults, the summary shows only the To address.
  EXPECT_EQ(action->GetSummary(), L"To: office@example.org");
  action->Run(job(), false);

  const auto mails = server.Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].mail_from, "printer@example.org");
  EXPECT_EQ(mails[0].rcpt_tos, std::vector<std::string>{"office@example.org"});
  EXPECT_EQ(mails[0].auth_user, "");
  // None of Subject, Body or Attachment is set, so the defaults apply: the subject "Print file
  // from ?UN?", the spool file ?PF? and the name ?DY?.prn.
  const kttest::ParsedMail mail = kttest::ParseMail(mails[0].data);
  EXPECT_EQ(mail.subject, "Print file from alice");
  EXPECT_EQ(mail.x_mailer, "Kestrune");
  EXPECT_EQ(mail.body,
            "Please find attached a raw print file sent by Kestrune\r\n"
            "https://www.hollinby.com/kestrune");
  ASSERT_TRUE(mail.has_attachment);
  EXPECT_EQ(mail.attachment_name, "Quarterly Report.prn");
  EXPECT_TRUE(mail.attachment == spool_bytes_);
  EXPECT_FALSE(Failed());
  const auto log = LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(), "Sending email."), log.end());
}

TEST_F(SendMailTest, EmptyAttachmentSendsTheTextAlone) {
  kttest::LoopbackSmtp server;
  ASSERT_TRUE(server.started());
  auto action = MakeAction(server.port());
  action->SetAttachment(L"");
  // The placeholders are expanded and the result is then cleaned: the leading blanks go and both
  // tabs are removed, giving "aliceprinted Quarterly Report".
  action->SetSubject(L"  \t?UN?\tprinted ?DY?");
  action->SetBody(L"Job ?DN? by ?UN?");
  action->Run(job(), true);
  const auto mails = server.Mails();
  ASSERT_EQ(mails.size(), 1u);
  const kttest::ParsedMail mail = kttest::ParseMail(mails[0].data);
  EXPECT_FALSE(mail.has_attachment);
  EXPECT_EQ(mail.subject, "aliceprinted Quarterly Report");
  // A message of one part ends with the line end SMTP needs.
  EXPECT_EQ(mail.body, "Job C:\\Docs\\Quarterly Report.docx by alice\r\n");
  EXPECT_EQ(mail.raw_subject.find('\t'), std::string::npos);
}

TEST_F(SendMailTest, AuthenticationOnOffAndRejected) {
  struct Case {
    bool use;
    const wchar_t* password;
    bool delivered;
  };
  // With the right password the mail is delivered. The wrong password is denied with
  // CURLE_LOGIN_DENIED. Without credentials, the server, which requires AUTH, refuses the mail; no
  // code is checked in that case.
  const Case cases[] = {{true, L"s3cret", true}, {true, L"wrong", false}, {false, L"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.password));
    kttest::SmtpServerOptions options;
    options.user = "printer";
    options.password = "s3cret";
    kttest::LoopbackSmtp server(options);
    ASSERT_TRUE(server.started());
    auto action = MakeAction(server.port());
    action->SetUseNameAndPassword(c.use);
    action->SetUserName(L"printer");
    action->SetPassword(c.password);
    RunInList(action);
    EXPECT_EQ(Failed(), !c.delivered) << Description();
    EXPECT_EQ(server.Mails().size(), c.delivered ? 1u : 0u);
    if (c.delivered) {
      EXPECT_EQ(server.Mails()[0].auth_user, "printer");
    } else {
      // rfind with position 0 returns 0 only when Description starts with the prefix.
      EXPECT_EQ(Description().rfind("SocketTools smtp error: ", 0), 0u) << Description();
    }
    if (c.use && !c.delivered) {
      EXPECT_EQ(Code(), CURLE_LOGIN_DENIED);
    }
  }
}

// A server that offers no authentication gets the mail without it, as the
// credentials never leave; the log says so. A refusal still fails (above).
TEST_F(SendMailTest, AServerWithoutAuthenticationGetsTheMailWithoutIt) {
  kttest::SmtpServerOptions options;
  options.no_auth = true;
  kttest::LoopbackSmtp server(options);
  ASSERT_TRUE(server.started());
  auto action = MakeAction(server.port());
  action->SetUseNameAndPassword(true);
  action->SetUserName(L"printer");
  action->SetPassword(L"s3cret");
  RunInList(action);
  EXPECT_FALSE(Failed()) << Description();
  ASSERT_EQ(server.Mails().size(), 1u);
  EXPECT_EQ(server.Mails()[0].auth_user, "");
  const auto lines = LogTexts();
  // The log line must appear exactly once for one send.
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "The mail server offered no authentication; the name and password were "
                       "not used."),
            1);
}

TEST_F(SendMailTest, SecureConnectionUsesStartTls) {
  kttest::SmtpServerOptions options;
  options.starttls = true;
  // require_starttls makes the server refuse anything before STARTTLS, so the delivery proves the
  // session was upgraded.
  options.require_starttls = true;
  kttest::LoopbackSmtp server(options);
  ASSERT_TRUE(server.started());
  const std::string cert = kttest::LoopbackSmtp::CertificateFile();
  ASSERT_FALSE(cert.empty());
  platform::mail::SetTrustedCertificatesForTesting(cert);
  auto action = MakeAction(server.port());
  action->SetUseSecureConnection(true);
  RunInList(action);
  EXPECT_FALSE(Failed()) << Description();
  const auto mails = server.Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_TRUE(mails[0].tls);
}

TEST_F(SendMailTest, UnreachableServerRecordsTheSmtpError) {
  auto action = MakeAction(kttest::UnusedLoopbackPort());
  RunInList(action);
  EXPECT_TRUE(Failed());
  // The libcurl code becomes the job's exception code.
  EXPECT_EQ(Code(), CURLE_COULDNT_CONNECT);
  EXPECT_EQ(Description().rfind("SocketTools smtp error: Couldn't connect to server", 0), 0u)
      << Description();
}

TEST_F(SendMailTest, MissingAttachmentRecordsCode2AndSendsNothing) {
  kttest::LoopbackSmtp server;
  ASSERT_TRUE(server.started());
  auto action = MakeAction(server.port());
  action->SetAttachment(FromUtf8(root_.File("missing-?UN?.prn")));
  RunInList(action);
  EXPECT_TRUE(Failed());
  EXPECT_EQ(Code(), 2);
  EXPECT_EQ(Description().rfind("code:2 ", 0), 0u) << Description();
  EXPECT_NE(Description().find("(sendmail - 404)"), std::string::npos) << Description();
  EXPECT_TRUE(server.Mails().empty());
}

TEST_F(SendMailTest, JobFieldsCannotAddHeadersRecipientsOrFolders) {
  kttest::LoopbackSmtp server;
  ASSERT_TRUE(server.started());
  // A document name that climbs out of the configured folder names a file
  // there instead, which does not exist.
  kttest::WriteFileBytes(root_.File("secret.txt"), "secret");
  SetJobText(job(), &Ijob::put_DocumentName, L"../secret.txt");
  auto action = MakeAction(server.port());
  action->SetAttachment(FromUtf8(root_.File("out/?DN?")));
  RunInList(action);
  EXPECT_EQ(Code(), 2) << Description();

  struct Case {
    const wchar_t* to;
    const wchar_t* attachment_name;
  };
  const Case cases[] = {
      {L"?UN?@example.org", L"a.prn"},
      {L"office@example.org", L"?UN?.prn"},
  };
  // The user name holds CR LF. Expanded into To or into the attachment name it is refused with a
  // "line break" text, while the default subject cleans it.
  SetJobText(job(), &Ijob::put_UserName, L"x\r\nBcc: thief@example.org");
  for (const Case& c : cases) {
    auto refused = MakeAction(server.port());
    refused->SetTo(c.to);
    refused->SetAttachmentName(c.attachment_name);
    RunInList(refused);
    EXPECT_TRUE(Failed());
    EXPECT_NE(Description().find("line break"), std::string::npos) << Description();
  }
  // The subject is cleaned of the line break and goes out as one header.
  auto cleaned = MakeAction(server.port());
  RunInList(cleaned);
  EXPECT_FALSE(Failed()) << Description();
  const auto mails = server.Mails();
  ASSERT_EQ(mails.size(), 1u);
  // Only the configured recipient got the mail; the Bcc text never became a recipient.
  EXPECT_EQ(mails[0].rcpt_tos, std::vector<std::string>{"office@example.org"});
  EXPECT_EQ(kttest::ParseMail(mails[0].data).subject,
            "Print file from xBcc: thief@example.org");
}

TEST_F(SendMailTest, SavesEverySettingAndSealsThePassword) {
  SendMail action;
  action.SetServer(L"mail.example.org");
  action.SetPort(587);
  action.SetFrom(L"a@example.org");
  action.SetTo(L"b@example.org; c@example.org");
  action.SetSubject(L"S ?UN?");
  action.SetBody(L"line 1\nline 2 <&>");
  action.SetAttachment(L"/srv/?DN?");
  action.SetAttachmentName(L"?DY?.pdf");
  action.SetUseNameAndPassword(true);
  action.SetUseSecureConnection(true);
  action.SetUserName(L"user");
  action.SetPassword(L"pä55word");
  const std::string path = root_.File("sendmail.xml");
  ASSERT_TRUE(Save(action, path));
  const std::string text = kttest::ReadFileBytes(path);
  // The non-ASCII password must not appear in the file in plain form.
  EXPECT_EQ(text.find("55word"), std::string::npos);
  const char* order[] = {"<Server>", "<Port>587", "<From>", "<To>", "<Subject>", "<Body>",
                         "<Attachment>", "<AttachmentName>", "<UseNameAndPassword>true",
                         "<UseSecureConnection>true", "<UserName>", "<Password>"};
  std::size_t at = 0;
  // Each element is searched for from where the previous one was found, so the check fails if the
  // order changes.
  for (const char* element : order) {
    const std::size_t found = text.find(element, at);
    ASSERT_NE(found, std::string::npos) << element;
    at = found;
  }

  // Loading gives back every value, including the unsealed password.
  SendMail loaded;
  SXP::CParser parser(&loaded);
  ASSERT_EQ(parser.Parse(path), SXP::CParser::kOk);
  EXPECT_EQ(loaded.Server(), L"mail.example.org");
  EXPECT_EQ(loaded.Port(), 587);
  EXPECT_EQ(loaded.From(), L"a@example.org");
  EXPECT_EQ(loaded.To(), L"b@example.org; c@example.org");
  EXPECT_EQ(loaded.Subject(), L"S ?UN?");
  EXPECT_EQ(loaded.Body(), L"line 1\nline 2 <&>");
  EXPECT_EQ(loaded.Attachment(), L"/srv/?DN?");
  EXPECT_EQ(loaded.AttachmentName(), L"?DY?.pdf");
  EXPECT_TRUE(loaded.UseNameAndPassword());
  EXPECT_TRUE(loaded.UseSecureConnection());
  EXPECT_EQ(loaded.UserName(), L"user");
  EXPECT_EQ(loaded.Password(), L"pä55word");
}

TEST_F(SendMailTest, APlainPasswordOfAnOlderFileIsRead) {
  const std::string path = root_.File("old.xml");
  kttest::WriteFileBytes(path,
                         "<SendMail>\n\t<Port>2525</Port>\n\t<Password>plain 123</Password>\n"
                         "\t<UseNameAndPassword>true</UseNameAndPassword>\n</SendMail>\n");
  SendMail loaded;
  SXP::CParser parser(&loaded);
  ASSERT_EQ(parser.Parse(path), SXP::CParser::kOk);
  EXPECT_EQ(loaded.Password(), L"plain 123");
  EXPECT_EQ(loaded.Port(), 2525);
  EXPECT_TRUE(loaded.UseNameAndPassword());
  // Elements missing from the file take the action's defaults.
  EXPECT_EQ(loaded.Subject(), L"Print file from ?UN?");  // missing: default
  EXPECT_EQ(loaded.Attachment(), L"?PF?");
  EXPECT_EQ(loaded.AttachmentName(), L"?DY?.prn");

  // Saved again, the password is sealed from then on.
  const std::string saved = root_.File("resaved.xml");
  ASSERT_TRUE(Save(loaded, saved));
  EXPECT_EQ(kttest::ReadFileBytes(saved).find("plain 123"), std::string::npos);
  SendMail reloaded;
  SXP::CParser reparser(&reloaded);
  ASSERT_EQ(reparser.Parse(saved), SXP::CParser::kOk);
  EXPECT_EQ(reloaded.Password(), L"plain 123");
}

}  // namespace
