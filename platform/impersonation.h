// Per-thread impersonation of an account.
//
// Linux keeps credentials per thread; glibc's setuid family changes them for
// every thread of the process at once. Impersonation therefore uses the raw
// setgroups, setresgid and setresuid system calls, which change only the
// calling thread: the effective (and file-system) user and group ids and the
// supplementary groups become the account's, while the real and saved ids
// stay the service's, so the thread can return. Needs root (the service).
//
// A thread that cannot return to its own identity ends the process: going on
// as the wrong account is never an option.
#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

#include "platform/account.h"
#include "platform/winerror.h"

namespace platform {

// The calling thread's identity, as saved before an impersonation.
struct ThreadIdentity {
  uid_t euid = 0;
  gid_t egid = 0;
  std::vector<gid_t> groups;
};

// The calling thread's current identity.
ThreadIdentity CurrentThreadIdentity();

// Makes the calling thread act as the account; *saved receives the identity
// it had. ERROR_ACCESS_DENIED when the process may not change its ids (not
// root); the thread is then unchanged. Impersonations nest: one started while
// the thread impersonates already lasts until its own revert, which returns
// the thread to the account it had before.
[[nodiscard]] win::DWORD ImpersonateOnThisThread(const Account& account, ThreadIdentity* saved);

// Ends the innermost impersonation of the calling thread, returning it to the
// identity it had before (with no impersonation active: to `saved`). Never
// fails: when the system refuses, the process is ended.
void RevertThisThread(const ThreadIdentity& saved) noexcept;

// The identity a thread started now must begin with. On Windows a new thread
// has the process's identity, not its starter's impersonation; Linux copies
// the starter's credentials, so a thread started by an impersonating thread
// takes its starter's own identity first (ThreadHandle does this). Nothing
// when the calling thread does not impersonate.
std::optional<ThreadIdentity> IdentityForNewThread();
// Gives the calling thread that identity (a thread that has just started and
// impersonates nobody); ends the process when refused.
void AssumeIdentity(const ThreadIdentity& identity) noexcept;

// Whether the calling thread impersonates an account now.
bool IsImpersonating();

// For the system's own companion programs started by an impersonating thread
// with StartOptions::keep_service_ids (platform/process.h): the program runs
// with the account's effective ids and the service's real ones.
// This takes that state up as the calling thread's impersonation, so that
// ServiceIdentityScope reaches the service's identity for the service's
// store and anything the program starts drops to the account completely.
// Call it first thing, while the program has one thread. True when there
// was such a state; false (nothing changed) otherwise.
[[nodiscard]] bool AdoptStartersImpersonation();

// Steps the calling thread out of its impersonation for the scope (the
// service's own bookkeeping: its log, registry store, spool and queue), and
// back in when the scope ends. Does nothing on a thread that does not
// impersonate. Either step failing ends the process.
class ServiceIdentityScope {
 public:
  ServiceIdentityScope();
  ~ServiceIdentityScope();
  ServiceIdentityScope(const ServiceIdentityScope&) = delete;
  ServiceIdentityScope& operator=(const ServiceIdentityScope&) = delete;

 private:
  bool stepped_out_ = false;
};

}  // namespace platform
