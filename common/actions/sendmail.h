// SendMail ("Send Mail"): sends the job by e-mail, the spool file attached.
//
// Element "SendMail": "Server", "Port", "From", "To", "Subject", "Body",
// "Attachment", "AttachmentName", "UseNameAndPassword",
// "UseSecureConnection", "UserName", "Password" (sealed as Run As seals its
// password, common/actions/sealedpassword.h; a plain password of an older
// file is read as it is and written sealed from then on).
//
// Running: To, Subject, Body, Attachment and AttachmentName have their field
// tokens expanded (Attachment as a path: a job's values cannot add folders
// to it); From is used as stored. The message (platform/mail/message.h) has
// the cleaned Subject, "X-Mailer: Kestrune", To, From and the Body, and the
// Attachment's file under AttachmentName unless Attachment is empty. It goes
// to Server at Port (platform/mail/smtp.h): STARTTLS or, on port 465, TLS
// when UseSecureConnection is set, authenticated with UserName and Password
// when UseNameAndPassword is set. A server that offers no authentication is
// sent the mail without it (the name and password never leave), with a log
// line that says so; a server that refuses them fails the action.
//
// Nothing is sent when any of this fails:
//   - To, From or the attachment's name holding a line break (a job's field
//     can put one there): Exception, nothing connects;
//   - To without a usable address: MimeException;
//   - the attachment that cannot be opened or examined: Exception from the
//     Windows error (source sendmail, line 404 or 410), or read: line 418;
//   - every failure of the SMTP session (connection, TLS, authentication,
//     refused sender or recipient): SMTPException with the SMTP library's
//     code.
#pragma once

#include <cstdint>
#include <string>

#include "common/actions/actionobject.h"
#include "common/actions/sealedpassword.h"
#include "common/exception.h"

// A failure of the SMTP session. Message "SocketTools smtp error: " + the
// library's text for its error, or "Unknown error returned from SocketTools"
// when it has none; code = the library's error code.
class SMTPException : public Exception {
 public:
  SMTPException(std::uint32_t code, const std::wstring& library_text);
};

// A failure in building the MIME message. Message "SocketTools mime error: "
// + the text, with the source position (sendmail, line 356), or "Unknown
// error returned from SocketTools" (line 350) for an empty text; code 0.
class MimeException : public Exception {
 public:
  explicit MimeException(const std::wstring& library_text);
};

class SendMail final : public IActionObject {
 public:
  static const SXP::Tag kClassTag;

  // Subject "Print file from ?UN?", the default Body, Attachment "?PF?",
  // AttachmentName "?DY?.prn", Port 25, everything else empty or false.
  SendMail();

  void Run(Ijob* job, bool isLast) override;

  // Drops the leading characters up to code 32 (blanks and controls), then
  // keeps the characters above code 31 (controls inside are dropped, blanks
  // kept) until 997 are kept, counted in UTF-16 code units.
  static std::wstring CleanSubject(const std::wstring& text);

  std::wstring GetName() const override { return L"Send Mail"; }
  std::wstring GetSummary() const override { return L"To: " + to_; }
  std::wstring GetDescription() const override { return L"Send an email"; }

  const SXP::Tag& GetClassTag() const override { return kClassTag; }
  void WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const override;
  void BeginElement(SXP::IParser& parser, SXP::IElement& element) override {}
  void EndElement(SXP::IParser& parser, SXP::IElement& element) override;

  const std::wstring& From() const { return from_; }
  void SetFrom(const std::wstring& value) { from_ = value; }
  const std::wstring& To() const { return to_; }
  void SetTo(const std::wstring& value) { to_ = value; }
  const std::wstring& Subject() const { return subject_; }
  void SetSubject(const std::wstring& value) { subject_ = value; }
  const std::wstring& Body() const { return body_; }
  void SetBody(const std::wstring& value) { body_ = value; }
  const std::wstring& Attachment() const { return attachment_; }
  void SetAttachment(const std::wstring& value) { attachment_ = value; }
  const std::wstring& AttachmentName() const { return attachment_name_; }
  void SetAttachmentName(const std::wstring& value) { attachment_name_ = value; }
  const std::wstring& Server() const { return server_; }
  void SetServer(const std::wstring& value) { server_ = value; }
  int Port() const { return port_; }
  void SetPort(int value) { port_ = value; }
  bool UseNameAndPassword() const { return use_name_and_password_; }
  void SetUseNameAndPassword(bool value) { use_name_and_password_ = value; }
  const std::wstring& UserName() const { return user_name_; }
  void SetUserName(const std::wstring& value) { user_name_ = value; }
  const std::wstring& Password() const { return password_.Text(); }
  void SetPassword(const std::wstring& value) { password_.Set(value); }
  // The stored password, with why it could not be opened when it was read.
  const SealedPassword& StoredPassword() const { return password_; }
  bool UseSecureConnection() const { return use_secure_connection_; }
  void SetUseSecureConnection(bool value) { use_secure_connection_ = value; }

 private:
  std::wstring from_;
  std::wstring to_;
  std::wstring subject_;
  std::wstring body_;
  std::wstring attachment_;
  std::wstring attachment_name_;
  std::wstring server_;
  int port_ = 25;
  bool use_name_and_password_ = false;
  std::wstring user_name_;
  SealedPassword password_;
  bool use_secure_connection_ = false;
};
