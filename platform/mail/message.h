// A MIME e-mail message built from Unicode text, read out as the bytes an SMTP
// server is given after DATA.
//
// Headers come from wide text and are encoded (RFC 2047 / RFC 2231) where they
// are not plain ASCII; the body is text/plain in UTF-8; one file may be
// attached as application/octet-stream in base64 under a name of its own. The
// message carries Date and Message-ID and ends its lines with CR LF.
//
// The attached file is opened by AttachFile and streamed while the message is
// read, never held in memory, so its size has no limit but the disk's.
//
// Values that would end a header early (a CR or LF in an address list, a
// header value or the attachment's name) are refused: they come from print
// jobs through field tokens and could otherwise add headers or recipients.
//
// Use:
//   platform::mail::Message m;
//   m.SetSubject(L"..."); m.SetHeader("X-Mailer", L"Kestrune");
//   m.SetTo(L"a@example.org, b@example.org"); m.SetFrom(L"me@example.org");
//   m.SetBody(L"...");
//   if (m.AttachFile("/path", L"name.prn") != 0) ...;
//   m.Finish();  then Read() until it gives 0 bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winerror.h"

namespace platform::mail {

// Why a value could not be put into the message.
enum class HeaderStatus {
  kOk,
  kLineBreak,   // the value holds a CR or LF
  kBadAddress,  // an address list without an address, or with one that
                // cannot be used (spaces, controls or angle brackets in it)
};

// True when the text holds a CR or LF.
bool HoldsLineBreak(std::wstring_view text);

class Message {
 public:
  Message();
  ~Message();
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  HeaderStatus SetSubject(std::wstring_view subject);
  // Any unstructured header ("X-Mailer").
  HeaderStatus SetHeader(const char* name, std::wstring_view value);

  // Address lists: addresses separated by "," or ";", each a bare address or
  // "Name <address>". SetTo also makes the envelope recipients, SetFrom the
  // envelope sender (the first address; none for an empty text).
  HeaderStatus SetTo(std::wstring_view addresses);
  HeaderStatus SetFrom(std::wstring_view addresses);

  // The body text; any line ends (LF, CR LF, CR) become CR LF.
  void SetBody(std::wstring_view text);

  // Opens the file now and attaches it under the name. ERROR_SUCCESS, or the
  // Windows error of opening or examining the file; *failed_step tells which
  // (0 = open, 1 = size) for callers whose error texts name the step.
  // HeaderStatus problems of the name give ERROR_INVALID_NAME.
  [[nodiscard]] win::DWORD AttachFile(const std::string& path, std::wstring_view name,
                                      int* failed_step = nullptr);

  // The envelope of the message.
  const std::vector<std::string>& Recipients() const { return recipients_; }
  const std::string& Sender() const { return sender_; }

  // Lays the message out; after it the message is read, not changed.
  void Finish();

  // Reads the next bytes of the message into buffer: *count = bytes given, 0
  // at the end. ERROR_SUCCESS, or the Windows error of reading the attached
  // file (which then also ends the message).
  [[nodiscard]] win::DWORD Read(char* buffer, std::size_t size, std::size_t* count);

  // The whole message as text, for tests and small messages: Finish + Read
  // to the end.
  [[nodiscard]] win::DWORD ReadAll(std::string* out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<std::string> recipients_;
  std::string sender_;
};

}  // namespace platform::mail
