/*
 * Logs on an account through the platform layer and holds the result in account_.
 */
#include "common/user.h"

#include "common/exception.h"

namespace {
constexpr unsigned kLineLogon = 17;
}  // namespace

User::User(const std::wstring& user, const std::wstring& domain, const std::wstring& password) {
  // A nonzero error means the logon failed, and it throws from the constructor.
  if (const win::DWORD error = platform::LogonUser(user, domain, password, &account_)) {
    throw Exception(error, kLineLogon, L"user");
  }
}

User::~User() = default;
