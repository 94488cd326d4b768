/*
 * Carries one logon check over the administrators' pipe. The client packs user, domain and
 * password as NUL-ended UTF-8 into one message and decodes a four-byte little-endian answer. The
 * service splits the message back into a LogonRequest and writes the result code. Every buffer
 * that holds the password is a SecretBytes or is wiped explicitly.
 */
#include "platform/logon_request.h"

#include <string.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/error.h"
#include "platform/text.h"

namespace platform {

namespace {

// explicit_bzero, unlike a plain memset, is not dropped by the compiler even though the buffer is
// never read again.
void Wipe(void* data, std::size_t size) { explicit_bzero(data, size); }

// A byte buffer that is wiped when it goes: it holds a password.
struct SecretBytes {
  std::vector<char> bytes;
  ~SecretBytes() { Wipe(bytes.data(), bytes.size()); }
};

void Append(SecretBytes& out, std::wstring_view text) {
  std::string utf8 = ToUtf8(text);
  out.bytes.insert(out.bytes.end(), utf8.begin(), utf8.end());
  out.bytes.push_back('\0');
  // The UTF-8 copy also held the text, possibly the password, so it is wiped before it is freed.
  Wipe(utf8.data(), utf8.size());
}

// The next NUL-ended text from position *at; false when none is left.
bool Take(const SecretBytes& in, std::size_t* at, std::wstring* text) {
  const std::size_t start = *at;
  // Searches only the unread rest. At the buffer's end the length is zero, no NUL is found and the
  // call returns false. For "u\0d\0p\0" the three calls leave *at at 2, 4 and 6.
  const void* end = memchr(in.bytes.data() + start, '\0', in.bytes.size() - start);
  if (end == nullptr) return false;
  const std::size_t length = static_cast<const char*>(end) - (in.bytes.data() + start);
  *text = FromUtf8(std::string_view(in.bytes.data() + start, length));
  *at = start + length + 1;
  return true;
}

}  // namespace

LogonRequest::~LogonRequest() { Wipe(password.data(), password.size() * sizeof(wchar_t)); }

PipeOptions LogonPipeOptions() {
  PipeOptions options;
  options.type = PipeType::Message;
  options.access = PipeAccess::Administrators;
  // One instance: requests are answered one after another, so the pause
  // after a refused password holds back every caller, not just one.
  options.max_instances = 1;
  return options;
}

win::DWORD RequestLogonCheck(std::wstring_view user, std::wstring_view domain,
                             std::wstring_view password) {
  SecretBytes request;
  Append(request, user);
  Append(request, domain);
  Append(request, password);
  // Checked after encoding, since the limit counts UTF-8 bytes including the three NULs.
  if (request.bytes.size() > kMaxLogonRequest) return FailWith(win::ERROR_INVALID_PARAMETER);

  std::unique_ptr<PipeConnection> connection;
  win::DWORD error = PipeConnect(kLogonPipeName, LogonPipeOptions(), &connection);
  if (error == win::ERROR_FILE_NOT_FOUND) return FailWith(win::ERROR_SERVICE_NOT_ACTIVE);
  if (error != win::ERROR_SUCCESS) return FailWith(error);
  std::size_t count = 0;
  if (!connection->Write(request.bytes.data(), request.bytes.size(), &count)) {
    return GetLastError();
  }
  unsigned char answer[4] = {};
  if (!connection->Read(answer, sizeof answer, &count)) return GetLastError();
  if (count != sizeof answer) return FailWith(win::ERROR_INVALID_DATA);
  // Little-endian: the bytes {0x05, 0x01, 0, 0} give 0x105, that is 261.
  return static_cast<win::DWORD>(answer[0]) | static_cast<win::DWORD>(answer[1]) << 8 |
         static_cast<win::DWORD>(answer[2]) << 16 | static_cast<win::DWORD>(answer[3]) << 24;
}

bool ReadLogonRequest(PipeConnection& connection, LogonRequest* request) {
  SecretBytes in;
  // Received into a buffer of the largest allowed size, then cut to what the message held.
  in.bytes.resize(kMaxLogonRequest);
  std::size_t count = 0;
  if (!connection.Read(in.bytes.data(), in.bytes.size(), &count)) return false;
  in.bytes.resize(count);
  std::size_t at = 0;
  // at must equal the size, so bytes after the third NUL make the request invalid too, and an
  // empty message fails at the first Take.
  if (!Take(in, &at, &request->user) || !Take(in, &at, &request->domain) ||
      !Take(in, &at, &request->password) || at != in.bytes.size()) {
    FailWith(win::ERROR_INVALID_DATA);
    return false;
  }
  return true;
}

bool WriteLogonAnswer(PipeConnection& connection, win::DWORD result) {
  const unsigned char answer[4] = {
      static_cast<unsigned char>(result), static_cast<unsigned char>(result >> 8),
      static_cast<unsigned char>(result >> 16), static_cast<unsigned char>(result >> 24)};
  std::size_t count = 0;
  return connection.Write(answer, sizeof answer, &count);
}

}  // namespace platform
