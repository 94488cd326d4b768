/*
 * Builds Exception messages in three forms: plain text, text tagged with the raising file and
 * line, or a Win32 error expanded with the system's text. Every public constructor funnels into
 * the protected one, which stores the message, the code and the quiet flag.
 */
#include "common/exception.h"

#include "common/stringtools.h"
#include "platform/error.h"

namespace {

std::wstring FileName(const wchar_t* file) {
  if (file == nullptr) return std::wstring();
  const std::wstring path(file);
  // Both separators are accepted, so "src\x.cc" and "src/x.cc" both give "x.cc".
  const std::size_t sep = path.find_last_of(L"\\/");
  return sep == std::wstring::npos ? path : path.substr(sep + 1);
}

std::wstring ErrorMessage(std::uint32_t error, unsigned line, const wchar_t* file) {
  const std::wstring where = FileName(file) + L" - " + UnsignedToString(line) + L")";
  const auto text = platform::SystemMessageText(error);
  // An empty system text is treated like none and gives the "code: " form.
  if (text && !text->empty()) {
    return L"code:" + UnsignedToString(error) + L" " + *text + L" (" + where;
  }
  return L"code: " + UnsignedToString(error) + L" (" + where;
}

}  // namespace

Exception::Exception(const std::wstring& text) : Exception(text, 0u, false) {}

Exception::Exception(const wchar_t* text) : Exception(std::wstring(text ? text : L""), 0u, false) {}

Exception::Exception(const std::wstring& text, unsigned line, const wchar_t* file)
    : Exception(text + L" (" + FileName(file) + L"-" + UnsignedToString(line) + L")", 0u, false) {}

Exception::Exception(std::uint32_t error, unsigned line, const wchar_t* file)
    : Exception(ErrorMessage(error, line, file), error, false) {}

Exception::Exception(const std::wstring& text, std::uint32_t code, bool quiet)
    : message_(text), code_(code), quiet_(quiet) {}

QuietException::QuietException() : Exception(L"Quiet exception", 999u, true) {}

std::wstring SystemErrorText(std::uint32_t error) {
  const auto text = platform::SystemMessageText(error);
  if (!text) return L"Error: " + UnsignedToString(error);
  const std::size_t end = text->find_first_of(L"\r\n");
  return end == std::wstring::npos ? *text : text->substr(0, end);
}
