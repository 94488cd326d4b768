/*
 * Calls platform::mail::Send directly with a filled Message against LoopbackSmtp servers set up
 * per test. Each test checks the SendResult kind and its libcurl smtp_code, and what the server
 * recorded. The cases cover delivery to several recipients, AUTH used, rejected, refused and not
 * offered, and STARTTLS with certificate and host name checks. They also cover implicit TLS on
 * port 465, no fallback to plain text, connection and host name errors, and an attachment that
 * fails to read. TrustTestCertificate sets a trusted certificate that TearDown clears again.
 */
#include "platform/mail/smtp.h"

#include <curl/curl.h>
#include <unistd.h>

#include <string>

#include "platform/text.h"
#include "tests/mail/loopback_smtp.h"
#include "tests/support/temp_root.h"

namespace {

using platform::mail::HeaderStatus;
using platform::mail::Message;
using platform::mail::SendResult;
using platform::mail::SmtpSettings;

class SmtpTest : public kttest::RootTest {
 protected:
  void SetUp() override {
    const std::string why = kttest::LoopbackSmtp::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
  }
  void TearDown() override {
    platform::mail::SetTrustedCertificatesForTesting(std::string());
  }

  static SmtpSettings Settings(int port) {
    SmtpSettings settings;
    settings.host = "127.0.0.1";
    settings.port = port;
    // The connection phase takes in the greeting, STARTTLS and the TLS
    // handshake with a Python server; on a loaded machine under the
    // sanitizers that alone can take seconds. Only a failure waits this long.
    settings.connect_timeout_ms = 60000;
    settings.response_timeout_ms = 60000;
    settings.stall_timeout_ms = 60000;
    return settings;
  }

  static void Fill(Message& message) {
    ASSERT_EQ(message.SetSubject(L"Test"), HeaderStatus::kOk);
    ASSERT_EQ(message.SetTo(L"to@example.org, Other <other@example.org>"),
              HeaderStatus::kOk);
    ASSERT_EQ(message.SetFrom(L"from@example.org"), HeaderStatus::kOk);
    message.SetBody(L"hello\n.\nafter a lone dot");
  }

  static void TrustTestCertificate() {
    const std::string cert = kttest::LoopbackSmtp::CertificateFile();
    ASSERT_FALSE(cert.empty()) << "openssl could not make a certificate";
    platform::mail::SetTrustedCertificatesForTesting(cert);
  }
};

TEST_F(SmtpTest, DeliversTheMessageToEveryRecipient) {
  kttest::LoopbackSmtp server;
  ASSERT_TRUE(server.started());
  const std::string path = root_.File("job.prn");
  const std::string bytes(300000, '\x1b');
  kttest::WriteFileBytes(path, bytes);
  Message message;
  Fill(message);
  ASSERT_EQ(message.AttachFile(path, L"job.prn"), win::ERROR_SUCCESS);
  const SendResult result = platform::mail::Send(Settings(server.port()), message);
  ASSERT_TRUE(result.ok()) << platform::ToUtf8(result.text);

  const auto mails = server.Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].mail_from, "from@example.org");
  // The envelope holds both addresses in order, without the display name.
  EXPECT_EQ(mails[0].rcpt_tos,
            (std::vector<std::string>{"to@example.org", "other@example.org"}));
  EXPECT_EQ(mails[0].auth_user, "");
  EXPECT_FALSE(mails[0].tls);
  const kttest::ParsedMail mail = kttest::ParseMail(mails[0].data);
  EXPECT_EQ(mail.subject, "Test");
  EXPECT_EQ(mail.body, "hello\r\n.\r\nafter a lone dot");  // dot survives
  EXPECT_TRUE(mail.attachment == bytes);
}

TEST_F(SmtpTest, AuthenticatesOnlyWhenAskedAndOnlyWithGoodCredentials) {
  struct Case {
    bool authenticate;
    const char* password;
    bool delivered;
    int code;
  };
  const Case cases[] = {
      {true, "s3cret", true, CURLE_OK},
      {true, "wrong", false, CURLE_LOGIN_DENIED},
      {false, "", false, 0},  // the server insists: a server error, no mail
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    kttest::SmtpServerOptions options;
    options.user = "printer";
    options.password = "s3cret";
    kttest::LoopbackSmtp server(options);
    ASSERT_TRUE(server.started());
    Message message;
    Fill(message);
    SmtpSettings settings = Settings(server.port());
    settings.authenticate = c.authenticate;
    settings.user_name = "printer";
    settings.password = c.password;
    const SendResult result = platform::mail::Send(settings, message);
    EXPECT_EQ(result.ok(), c.delivered) << platform::ToUtf8(result.text);
    EXPECT_FALSE(result.unauthenticated);  // the server offered authentication
    if (c.code != 0) {
      EXPECT_EQ(result.smtp_code, c.code);
    }
    if (!c.delivered) {
      EXPECT_EQ(result.kind, SendResult::Kind::kSmtp);
      // The error text must not carry the password that was sent.
      EXPECT_EQ(platform::ToUtf8(result.text).find("wrong"), std::string::npos);
    }
    const auto mails = server.Mails();
    ASSERT_EQ(mails.size(), c.delivered ? 1u : 0u);
    if (c.delivered) {
      EXPECT_EQ(mails[0].auth_user, "printer");
    }
  }
}

TEST_F(SmtpTest, AskedForAuthenticationAServerWithoutItGetsTheMessageWithoutCredentials) {
  kttest::SmtpServerOptions options;
  options.no_auth = true;
  kttest::LoopbackSmtp server(options);
  ASSERT_TRUE(server.started());
  Message message;
  Fill(message);
  SmtpSettings settings = Settings(server.port());
  settings.authenticate = true;
  settings.user_name = "printer";
  settings.password = "s3cret";
  const SendResult result = platform::mail::Send(settings, message);
  EXPECT_TRUE(result.ok()) << platform::ToUtf8(result.text);
  // unauthenticated is set because the server offered no AUTH; the mail still goes out, without
  // credentials.
  EXPECT_TRUE(result.unauthenticated);
  const auto mails = server.Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].auth_user, "");
}

TEST_F(SmtpTest, SecureSessionsUseStartTlsAndCheckTheCertificate) {
  kttest::SmtpServerOptions options;
  options.starttls = true;
  options.require_starttls = true;
  kttest::LoopbackSmtp server(options);
  ASSERT_TRUE(server.started());
  SmtpSettings settings = Settings(server.port());
  settings.secure = true;
  {
    // Not trusted by the system: refused before anything is sent.
    Message message;
    Fill(message);
    // The first attempt runs before the certificate is trusted, so verification fails and nothing
    // is delivered.
    const SendResult result = platform::mail::Send(settings, message);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.smtp_code, CURLE_PEER_FAILED_VERIFICATION)
        << platform::ToUtf8(result.text);
    EXPECT_TRUE(server.Mails().empty());
  }
  TrustTestCertificate();
  {
    Message message;
    Fill(message);
    const SendResult result = platform::mail::Send(settings, message);
    ASSERT_TRUE(result.ok()) << platform::ToUtf8(result.text);
  }
  {
    // The certificate names 127.0.0.1, not localhost: the same server
    // reached by another name is refused.
    settings.host = "localhost";
    Message message;
    Fill(message);
    const SendResult result = platform::mail::Send(settings, message);
    EXPECT_EQ(result.smtp_code, CURLE_PEER_FAILED_VERIFICATION)
        << platform::ToUtf8(result.text);
  }
  const auto mails = server.Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_TRUE(mails[0].tls);
}

TEST_F(SmtpTest, SecureOnPort465IsTlsFromTheStart) {
  // Binding port 465 needs root; with secure set, the session on 465 uses TLS from the first byte.
  if (geteuid() != 0) GTEST_SKIP() << "port 465 needs root";
  kttest::SmtpServerOptions options;
  options.implicit_tls = true;
  options.port = 465;
  kttest::LoopbackSmtp server(options);
  if (!server.started()) GTEST_SKIP() << "port 465 on loopback is taken";
  TrustTestCertificate();
  Message message;
  Fill(message);
  SmtpSettings settings = Settings(465);
  settings.secure = true;
  const SendResult result = platform::mail::Send(settings, message);
  ASSERT_TRUE(result.ok()) << platform::ToUtf8(result.text);
  const auto mails = server.Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_TRUE(mails[0].tls);
}

TEST_F(SmtpTest, SecureNeverFallsBackToPlainText) {
  kttest::LoopbackSmtp server;  // offers no STARTTLS
  ASSERT_TRUE(server.started());
  TrustTestCertificate();
  Message message;
  Fill(message);
  SmtpSettings settings = Settings(server.port());
  settings.secure = true;
  const SendResult result = platform::mail::Send(settings, message);
  // The server offers no STARTTLS, so a secure session stops with CURLE_USE_SSL_FAILED instead of
  // sending in clear.
  EXPECT_EQ(result.smtp_code, CURLE_USE_SSL_FAILED);
  EXPECT_TRUE(server.Mails().empty());
}

TEST_F(SmtpTest, UnreachableServerAndBadNamesAreSmtpErrors) {
  Message message;
  Fill(message);
  const SendResult refused =
      platform::mail::Send(Settings(kttest::UnusedLoopbackPort()), message);
  EXPECT_EQ(refused.kind, SendResult::Kind::kSmtp);
  EXPECT_EQ(refused.smtp_code, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(platform::ToUtf8(refused.text).rfind("Couldn't connect to server", 0),
            0u)
      << platform::ToUtf8(refused.text);

  // An empty name, a space, a slash and an @ are each reported as SMTP errors and never count as
  // success.
  for (const char* host : {"", "a b", "host/path", "user@host"}) {
    Message again;
    Fill(again);
    SmtpSettings settings = Settings(25);
    settings.host = host;
    const SendResult result = platform::mail::Send(settings, again);
    EXPECT_EQ(result.kind, SendResult::Kind::kSmtp) << host;
    EXPECT_NE(result.smtp_code, CURLE_OK) << host;
  }
}

TEST_F(SmtpTest, AttachmentThatFailsToReadAbortsTheSession) {
  kttest::LoopbackSmtp server;
  ASSERT_TRUE(server.started());
  Message message;
  Fill(message);
  ASSERT_EQ(message.AttachFile("/proc/self/mem", L"a.prn"), win::ERROR_SUCCESS);
  const SendResult result = platform::mail::Send(Settings(server.port()), message);
  // The read error ends the session, so the server records no mail and attachment_error carries
  // the failure.
  EXPECT_EQ(result.kind, SendResult::Kind::kAttachment);
  EXPECT_NE(result.attachment_error, 0u);
  EXPECT_TRUE(server.Mails().empty());
}

}  // namespace
