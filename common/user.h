// User: a checked logon of a local account (PAM service "kestrune").
#pragma once

#include <string>

#include "common/noncopyable.h"
#include "platform/account.h"

class User : public Noncopyable {
 public:
  // Checks the password; raises Exception from the error (source "user"):
  // 1326 for an unknown account or a wrong password, 1327 for an account
  // that may not log on now, 1355 for a domain other than ".", empty or this
  // machine.
  User(const std::wstring& user, const std::wstring& domain, const std::wstring& password);
  ~User();

  const platform::Account& account() const { return account_; }

 private:
  platform::Account account_;
};
