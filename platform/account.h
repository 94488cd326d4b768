// Accounts: looking them up and checking a logon.
//
// A logon is checked through PAM with the service name "kestrune" (the setup
// script installs /etc/pam.d/kestrune: "auth required pam_unix.so" and
// "account required pam_unix.so"), the authentication and the account
// checks both. Only local accounts exist: the domain must be empty, "." or
// this machine's host name. Reading other accounts' passwords needs root;
// the service runs as root wherever it logs accounts on.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/winerror.h"

namespace platform {

inline constexpr char kPamService[] = "kestrune";

struct Account {
  std::string name;
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  std::vector<gid_t> groups;  // supplementary groups, the primary one included
  std::string home;
};

// Looks the account up (no password check). ERROR_NO_SUCH_USER when unknown.
[[nodiscard]] win::DWORD LookupAccount(const std::string& name, Account* account);

// Checks user and password, and fills *account on success.
// ERROR_NO_SUCH_DOMAIN for another domain; ERROR_LOGON_FAILURE for an unknown
// account or a wrong password (the same answer, as Windows gives);
// ERROR_ACCOUNT_RESTRICTION when the account may not log on now (expired,
// locked). The password is wiped from the layer's own buffers after use.
[[nodiscard]] win::DWORD LogonUser(std::wstring_view user, std::wstring_view domain,
                                   std::wstring_view password, Account* account);

}  // namespace platform
