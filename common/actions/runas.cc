#include "common/actions/runas.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/actions/actionlist.h"
#include "common/actions/actionlog.h"
#include "common/actions/printfileaccess.h"
#include "common/exception.h"
#include "common/impersonate.h"
#include "common/jobaccess.h"
#include "common/sxp/writer.h"
#include "common/user.h"
#include "platform/impersonation.h"
#include "platform/secret.h"
#include "platform/text.h"

namespace {

const SXP::Tag kAccount("Account");
const SXP::Tag kDomain("Domain");
const SXP::Tag kPassword("Password");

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

const SXP::Tag RunAs::kClassTag("RunAs");

RunAs::RunAs() = default;

void RunAs::Run(Ijob* job, bool /*isLast*/) {
  ActionLog().Write(L"Running actions as user: " + account_);
  // The logon reads what only the service may read; inside another Run As
  // it is done as the service, so a nested Run As fails with the clear
  // impersonation error rather than a misleading logon error.
  std::unique_ptr<User> user;
  {
    platform::ServiceIdentityScope as_service;
    user = std::make_unique<User>(account_, domain_, password_);
  }
  const PrintFileAccess access(JobText(job, &Ijob::get_PrintFilePath),
                               user->account().uid);
  Impersonate impersonation(*user);
  SetJobFlag(job, &Ijob::put_AbortJob, false);
  SetJobFlag(job, &Ijob::put_SkipNextAction, false);
  SetJobFlag(job, &Ijob::put_Exception, false);
  // The children only ever copy the print file: moved, it would keep the
  // service's ownership where the account's files go, and the account may
  // not take files out of the service's spool folder.
  ActionList::RunChildren(children_, job, false);
}

std::wstring RunAs::ProtectPassword(const std::wstring& password) {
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

std::wstring RunAs::UnprotectPassword(const std::wstring& text, bool* unreadable) {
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

bool RunAs::IsProtectedPassword(const std::wstring& text) {
  std::string sealed;
  return FromHex(text, &sealed) && platform::LooksProtected(sealed);
}

void RunAs::WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const {
  // Sealed before anything is written, so a failure leaves no half element.
  const std::wstring password = ProtectPassword(password_);
  writer.BeginObject(kClassTag, attributes);
  writer.WriteValue(kAccount, account_);
  writer.WriteValue(kDomain, domain_);
  writer.WriteValue(kPassword, password);
  writer.WriteObject(children_, attributes);
  writer.EndObject(kClassTag);
}

void RunAs::BeginElement(SXP::IParser& parser, SXP::IElement& element) {
  ReadActionsElement(parser, element, children_);
}

void RunAs::EndElement(SXP::IParser& parser, SXP::IElement& element) {
  if (element.IsA(kAccount)) {
    element.Retrieve(account_);
  } else if (element.IsA(kDomain)) {
    element.Retrieve(domain_);
  } else if (element.IsA(kPassword)) {
    std::wstring text;
    element.Retrieve(text);
    password_unreadable_ = false;
    password_ = UnprotectPassword(text, &password_unreadable_);
  }
}
