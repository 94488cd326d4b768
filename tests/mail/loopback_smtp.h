// A real SMTP server on loopback for the mail tests, and a reader for the
// messages it received.
//
// The server is tests/mail/smtp_server.py run by the Debian python3 with
// aiosmtpd; each LoopbackSmtp is one server process on a free port, stopped
// when the object goes. TLS servers use a throwaway self-signed certificate
// (for IP 127.0.0.1 only,
// not for the name localhost) made once per test program with openssl.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kttest {

struct SmtpServerOptions {
  bool starttls = false;          // offer STARTTLS
  bool require_starttls = false;  // refuse everything before STARTTLS
  bool implicit_tls = false;      // TLS from the first byte
  bool no_auth = false;           // offer no AUTH at all
  std::string user;               // non-empty: AUTH required, these pass
  std::string password;
  int port = 0;                   // 0: any free port
};

struct ReceivedMail {
  std::string data;  // the DATA bytes as received
  std::string mail_from;
  std::vector<std::string> rcpt_tos;
  std::string auth_user;  // empty when the session did not authenticate
  bool tls = false;
};

// A received message taken apart (GMime's parser).
struct ParsedMail {
  std::string subject;       // decoded, UTF-8
  std::string raw_subject;   // as in the header
  std::string x_mailer;
  std::string to;            // raw header
  std::string from;          // raw header
  std::string date;
  std::string message_id;
  std::string body;          // decoded text, UTF-8
  std::string body_charset;
  bool has_attachment = false;
  std::string attachment_name;  // decoded, UTF-8
  std::string attachment;       // decoded bytes
  std::string attachment_encoding;
};

class LoopbackSmtp {
 public:
  // Empty when a server can be run here; otherwise why not (for GTEST_SKIP).
  static std::string Unavailable();
  // The PEM file of the test certificate (made on first use).
  static std::string CertificateFile();

  explicit LoopbackSmtp(const SmtpServerOptions& options = {});
  ~LoopbackSmtp();
  LoopbackSmtp(const LoopbackSmtp&) = delete;
  LoopbackSmtp& operator=(const LoopbackSmtp&) = delete;

  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  std::vector<ReceivedMail> Mails() const;

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

ParsedMail ParseMail(const std::string& data);

// A port on loopback where nothing listens (bound, then closed).
int UnusedLoopbackPort();

}  // namespace kttest
