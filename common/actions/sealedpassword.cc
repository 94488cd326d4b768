#include "common/actions/sealedpassword.h"

#include <algorithm>

#include "common/exception.h"
#include "platform/secret.h"
#include "platform/text.h"

namespace {

// The Run As action owns the texts' source positions.
constexpr unsigned kLineProtect = 109;
constexpr unsigned kLineUnprotect = 135;
constexpr const wchar_t* kSourceFile = L"runas";

std::wstring ToHex(const std::string& bytes) {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring text;
  text.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    const unsigned char b = static_cast<unsigned char>(byte);
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

// The bytes of a hexadecimal text; false for an odd length or a character
// that is no hexadecimal digit.
bool FromHex(const std::wstring& text, std::string* bytes) {
  if (text.size() % 2 != 0) return false;
  bytes->clear();
  bytes->reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

}  // namespace

std::wstring SealedPassword::Protect(const std::wstring& password) {
  std::string data = platform::ToUtf16LeBytes(password);
  data.append(2, '\0');
  std::string sealed;
  const win::DWORD error = platform::ProtectData(data, &sealed);
  std::fill(data.begin(), data.end(), '\0');
  if (error != win::ERROR_SUCCESS) {
    throw Exception(error, kLineProtect, kSourceFile);
  }
  return ToHex(sealed);
}

std::wstring SealedPassword::Unprotect(const std::wstring& text, bool* unreadable) {
  if (text.empty()) return std::wstring();
  std::string sealed;
  std::string data;
  const win::DWORD error =
      FromHex(text, &sealed) ? platform::UnprotectData(sealed, &data) : platform::NTE_BAD_KEY_STATE;
  if (error == platform::NTE_BAD_KEY_STATE) {
    if (unreadable != nullptr) *unreadable = true;
    return std::wstring();
  }
  if (error != win::ERROR_SUCCESS) {
    throw Exception(error, kLineUnprotect, kSourceFile);
  }
  std::wstring password = platform::FromUtf16LeBytes(data);
  std::fill(data.begin(), data.end(), '\0');
  const std::size_t nul = password.find(L'\0');
  if (nul != std::wstring::npos) password.resize(nul);
  return password;
}

bool SealedPassword::LooksSealed(const std::wstring& text) {
  std::string sealed;
  return FromHex(text, &sealed) && platform::LooksProtected(sealed);
}

void SealedPassword::Set(const std::wstring& password) {
  if (password == text_) return;
  text_ = password;
  kept_.clear();
  open_error_ = win::ERROR_SUCCESS;
  failure_.clear();
}

void SealedPassword::Read(const std::wstring& stored, bool plain_text_allowed) {
  text_.clear();
  kept_.clear();
  open_error_ = win::ERROR_SUCCESS;
  failure_.clear();
  if (plain_text_allowed && !LooksSealed(stored)) {
    text_ = stored;
    return;
  }
  try {
    bool unreadable = false;
    text_ = Unprotect(stored, &unreadable);
    if (unreadable) open_error_ = platform::NTE_BAD_KEY_STATE;
  } catch (const Exception& e) {
    open_error_ = e.Code() != win::ERROR_SUCCESS ? e.Code() : win::ERROR_GEN_FAILURE;
    failure_ = e.Message();
  }
  if (open_error_ != win::ERROR_SUCCESS) kept_ = stored;
}

std::wstring SealedPassword::Stored() const {
  return open_error_ != win::ERROR_SUCCESS ? kept_ : Protect(text_);
}
