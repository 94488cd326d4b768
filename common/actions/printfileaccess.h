// PrintFileAccess: an impersonated account may read one file of the
// service's spool folder, and pass through that folder, for a scope.
//
// The spool folder is the service's alone, yet actions under Run As work on
// the job's print file (or an Accumulate's joined file) as the account: a
// program they start reads it, a file they write from it is the account's.
// So for the time they run the account gets read access to that one file
// and search access to its folder, by an access ACL entry that is taken back
// when the scope ends: nothing else of the folder, and nothing after. Only a
// file or folder without an ACL of its own and whose mode denies the account
// is touched, so folders open to all (/tmp), the account's own files and
// anything set up by hand stay as they are.
//
// Both ends run as the service, whoever the calling thread acts as.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

class AccountPermission;

class PrintFileAccess {
 public:
  PrintFileAccess(const std::wstring& file, uid_t uid);
  // For the account the calling thread impersonates; nothing when it
  // impersonates none.
  explicit PrintFileAccess(const std::wstring& file);
  ~PrintFileAccess();

  PrintFileAccess(const PrintFileAccess&) = delete;
  PrintFileAccess& operator=(const PrintFileAccess&) = delete;

 private:
  void Grant(const std::wstring& file, uid_t uid);

  std::unique_ptr<AccountPermission> folder_;
  std::unique_ptr<AccountPermission> file_;
};
