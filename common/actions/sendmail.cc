#include "common/actions/sendmail.h"

#include <algorithm>

#include "common/actions/actionlog.h"
#include "common/jobaccess.h"
#include "common/log.h"
#include "common/mangle.h"
#include "common/stringtools.h"
#include "common/sxp/writer.h"
#include "platform/impersonation.h"
#include "platform/mail/message.h"
#include "platform/mail/smtp.h"
#include "platform/text.h"

namespace {

const SXP::Tag kServer("Server");
const SXP::Tag kPort("Port");
const SXP::Tag kFrom("From");
const SXP::Tag kTo("To");
const SXP::Tag kSubject("Subject");
const SXP::Tag kBody("Body");
const SXP::Tag kAttachment("Attachment");
const SXP::Tag kAttachmentName("AttachmentName");
const SXP::Tag kUseNameAndPassword("UseNameAndPassword");
const SXP::Tag kUseSecureConnection("UseSecureConnection");
const SXP::Tag kUserName("UserName");
const SXP::Tag kPassword("Password");

constexpr const wchar_t* kSourceFile = L"sendmail";
constexpr unsigned kLineMimeUnknown = 350;
constexpr unsigned kLineMime = 356;
constexpr unsigned kLineOpen = 404;
constexpr unsigned kLineSize = 410;
constexpr unsigned kLineRead = 418;
constexpr unsigned kLineRefused = 380;

constexpr std::size_t kSubjectUnits = 997;
constexpr const wchar_t* kUnknownError = L"Unknown error returned from SocketTools";
constexpr const wchar_t* kPrintFileToken = L"?PF?";

std::wstring DefaultBody() {
  return std::wstring(L"Please find attached a raw print file sent by Kestrune\n") +
         kProductWebAddress;
}

// A value that a job's field could have given a line break is refused before
// anything is sent: in a header it would start headers of its own.
[[noreturn]] void RefuseLineBreak(const std::wstring& what) {
  throw Exception(L"Send Mail refused: " + what +
                      L" holds a line break; nothing was sent",
                  kLineRefused, kSourceFile);
}

void CheckHeader(platform::mail::HeaderStatus status, const std::wstring& what) {
  switch (status) {
    case platform::mail::HeaderStatus::kOk:
      return;
    case platform::mail::HeaderStatus::kLineBreak:
      RefuseLineBreak(what);
    case platform::mail::HeaderStatus::kBadAddress:
      throw MimeException(what + L" holds no usable e-mail address");
  }
}

// Attaches the file; the job's own print file lies in the service's spool
// folder and is opened as the service, anything else with the thread's
// identity (the Run As account's inside a Run As).
void AttachFile(platform::mail::Message& message, const std::wstring& path,
                const std::wstring& name, Ijob* job) {
  if (platform::mail::HoldsLineBreak(name)) RefuseLineBreak(L"the attachment's name");
  const bool print_file = path == JobText(job, &Ijob::get_PrintFilePath);
  int step = 0;
  win::DWORD error;
  if (print_file) {
    platform::ServiceIdentityScope as_service;
    error = message.AttachFile(platform::ToUtf8(path), name, &step);
  } else {
    error = message.AttachFile(platform::ToUtf8(path), name, &step);
  }
  if (error != win::ERROR_SUCCESS) {
    throw Exception(error, step == 0 ? kLineOpen : kLineSize, kSourceFile);
  }
}

}  // namespace

SMTPException::SMTPException(std::uint32_t code, const std::wstring& library_text)
    : Exception(library_text.empty() ? std::wstring(kUnknownError)
                                     : L"SocketTools smtp error: " + library_text,
                code, false) {}

MimeException::MimeException(const std::wstring& library_text)
    : Exception(library_text.empty() ? std::wstring(kUnknownError)
                                     : L"SocketTools mime error: " + library_text,
                library_text.empty() ? kLineMimeUnknown : kLineMime, kSourceFile) {}

const SXP::Tag SendMail::kClassTag("SendMail");

SendMail::SendMail()
    : subject_(L"Print file from ?UN?"),
      body_(DefaultBody()),
      attachment_(kPrintFileToken),
      attachment_name_(L"?DY?.prn") {}

std::wstring SendMail::CleanSubject(const std::wstring& text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<std::uint32_t>(text[i]) <= 32) ++i;
  std::wstring cleaned;
  std::size_t units = 0;
  for (; i < text.size(); ++i) {
    const std::uint32_t code = static_cast<std::uint32_t>(text[i]);
    if (code <= 31) continue;
    const std::size_t width = code > 0xFFFF ? 2 : 1;
    if (units + width > kSubjectUnits) break;
    cleaned.push_back(text[i]);
    units += width;
  }
  return cleaned;
}

void SendMail::Run(Ijob* job, bool /*isLast*/) {
  ActionLog().Write(L"Sending email.");

  platform::mail::Message message;
  CheckHeader(message.SetSubject(CleanSubject(Mangle(subject_, job))), L"Subject");
  CheckHeader(message.SetHeader("X-Mailer", L"Kestrune"), L"X-Mailer");
  CheckHeader(message.SetTo(Mangle(to_, job)), L"To");
  CheckHeader(message.SetFrom(from_), L"From");
  message.SetBody(Mangle(body_, job));
  if (!attachment_.empty()) {
    const std::wstring name = Mangle(attachment_name_, job);
    AttachFile(message, ManglePath(attachment_, job), name, job);
  }

  platform::mail::SmtpSettings settings;
  settings.host = platform::ToUtf8(server_);
  settings.port = port_;
  settings.secure = use_secure_connection_;
  settings.authenticate = use_name_and_password_;
  if (use_name_and_password_) {
    settings.user_name = platform::ToUtf8(user_name_);
    settings.password = platform::ToUtf8(password_.Text());
  }
  const platform::mail::SendResult result = platform::mail::Send(settings, message);
  std::fill(settings.password.begin(), settings.password.end(), '\0');
  if (result.unauthenticated) {
    ActionLog().Write(L"The mail server offered no authentication; the name and password were "
                      L"not used.");
  }
  switch (result.kind) {
    case platform::mail::SendResult::Kind::kOk:
      return;
    case platform::mail::SendResult::Kind::kAttachment:
      throw Exception(result.attachment_error, kLineRead, kSourceFile);
    case platform::mail::SendResult::Kind::kSmtp:
      throw SMTPException(static_cast<std::uint32_t>(result.smtp_code), result.text);
  }
}

void SendMail::WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const {
  // Sealed before anything is written, so a failure leaves no half element.
  const std::wstring password = password_.Stored();
  writer.BeginObject(kClassTag, attributes);
  writer.WriteValue(kServer, server_);
  writer.WriteIntValue(kPort, port_);
  writer.WriteValue(kFrom, from_);
  writer.WriteValue(kTo, to_);
  writer.WriteValue(kSubject, subject_);
  writer.WriteValue(kBody, body_);
  writer.WriteValue(kAttachment, attachment_);
  writer.WriteValue(kAttachmentName, attachment_name_);
  writer.WriteBoolValue(kUseNameAndPassword, use_name_and_password_);
  writer.WriteBoolValue(kUseSecureConnection, use_secure_connection_);
  writer.WriteValue(kUserName, user_name_);
  writer.WriteValue(kPassword, password);
  writer.EndObject(kClassTag);
}

void SendMail::EndElement(SXP::IParser& parser, SXP::IElement& element) {
  if (element.IsA(kServer)) {
    element.Retrieve(server_);
  } else if (element.IsA(kPort)) {
    std::wstring text;
    element.Retrieve(text);
    port_ = StringToLong(text);
  } else if (element.IsA(kFrom)) {
    element.Retrieve(from_);
  } else if (element.IsA(kTo)) {
    element.Retrieve(to_);
  } else if (element.IsA(kSubject)) {
    element.Retrieve(subject_);
  } else if (element.IsA(kBody)) {
    element.Retrieve(body_);
  } else if (element.IsA(kAttachment)) {
    element.Retrieve(attachment_);
  } else if (element.IsA(kAttachmentName)) {
    element.Retrieve(attachment_name_);
  } else if (element.IsA(kUseNameAndPassword)) {
    use_name_and_password_ = element.GetText() == "true";
  } else if (element.IsA(kUseSecureConnection)) {
    use_secure_connection_ = element.GetText() == "true";
  } else if (element.IsA(kUserName)) {
    element.Retrieve(user_name_);
  } else if (element.IsA(kPassword)) {
    std::wstring text;
    element.Retrieve(text);
    // Files written before passwords were protected hold the plain text.
    password_.Read(text, /*plain_text_allowed=*/true);
  }
}
