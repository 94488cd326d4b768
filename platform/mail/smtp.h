// Sending a message to an SMTP server (libcurl's SMTP client).
//
// One call is one session: connect, greet, STARTTLS when asked, authenticate
// when asked, MAIL FROM, RCPT TO for every recipient, DATA with the message
// streamed from Message::Read, QUIT.
//
// Security: with `secure` the session is encrypted or fails — implicit TLS on
// port 465, STARTTLS (required, never skipped) on any other port. Server
// certificates and host names are always checked against the system's trusted
// authorities. Credentials are given to the server only when `authenticate`
// is set, and then a server that refuses them fails the send before any data
// goes out. A server that offers no authentication at all is sent the
// message without it (the credentials never leave); the result says so.
//
// Failures carry libcurl's error code and its text for it, plus the detail
// libcurl gave for this failure (the server's reply, the system error).
#pragma once

#include <string>

#include "platform/mail/message.h"
#include "platform/winerror.h"

namespace platform::mail {

struct SmtpSettings {
  std::string host;              // name or address
  int port = 25;                 // 1..65535; anything else means 25
  bool secure = false;
  bool authenticate = false;
  std::string user_name;         // UTF-8
  std::string password;          // UTF-8; never logged
  long connect_timeout_ms = 30000;
  // The longest wait for a server reply, and the longest time the transfer
  // may stall (no byte moving) before the session is given up.
  long response_timeout_ms = 120000;
  long stall_timeout_ms = 120000;
};

struct SendResult {
  enum class Kind {
    kOk,
    kSmtp,        // smtp_code / text describe the failure
    kAttachment,  // reading the attached file failed: attachment_error
  };
  Kind kind = Kind::kOk;
  int smtp_code = 0;         // libcurl's CURLcode
  std::wstring text;         // libcurl's text for it (and the detail)
  win::DWORD attachment_error = 0;
  // Authentication was asked for, but the server offered none.
  bool unauthenticated = false;

  bool ok() const { return kind == Kind::kOk; }
};

// Sends the message to its envelope's recipients (Message::Recipients) from
// its envelope's sender. Nothing is delivered unless the result is ok: a
// failure while the message is read aborts the session before DATA ends.
SendResult Send(const SmtpSettings& settings, Message& message);

// Certificate authorities (a PEM file) trusted instead of the system's; empty
// for the system's. For tests that run a server with a certificate of their
// own; the service never sets it.
void SetTrustedCertificatesForTesting(const std::string& pem_file);

}  // namespace platform::mail
