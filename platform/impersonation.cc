#include "platform/impersonation.h"

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/error.h"
#include "platform/lock.h"

namespace platform {
namespace {

// The accounts the thread impersonates, innermost last (a Run As inside a
// Run As), with the thread's own identity to return to; empty when it acts
// as itself. Each level is entered from the thread's own identity, since
// only that may take another account's ids.
struct Impersonation {
  std::vector<Account> accounts;
  ThreadIdentity base;
  bool stepped_out = false;  // inside a ServiceIdentityScope
};
thread_local Impersonation t_impersonation;

bool Active() { return !t_impersonation.accounts.empty(); }

// Every change of a thread's ids makes the kernel take the process's
// dumpable flag away (so that no core file or /proc look shows another
// account's work to the wrong eyes), and nothing gives it back: after the
// first output written as an account the service could never write a core
// file again, nor be looked at with /proc by its own administrators. So
// the flag the process had is given back once no thread acts as an account
// any more. Counted under the mutex, around the changes of ids themselves,
// so the flag never comes back while some thread still acts as one.
Mutex g_acting_mutex;
int g_acting_threads GUARDED_BY(g_acting_mutex) = 0;
int g_dumpable_before GUARDED_BY(g_acting_mutex) = -1;

void BeginActing() {
  const MutexLock lock(g_acting_mutex);
  if (g_acting_threads++ == 0) g_dumpable_before = ::prctl(PR_GET_DUMPABLE);
}

void EndActing() {
  const MutexLock lock(g_acting_mutex);
  if (--g_acting_threads == 0 && g_dumpable_before > 0) {
    (void)::prctl(PR_SET_DUMPABLE, g_dumpable_before);
  }
}

long SetGroups(const std::vector<gid_t>& groups) {
  return syscall(SYS_setgroups, groups.size(), groups.empty() ? nullptr : groups.data());
}
long SetEffectiveGid(gid_t gid) { return syscall(SYS_setresgid, -1, gid, -1); }
long SetEffectiveUid(uid_t uid) { return syscall(SYS_setresuid, -1, uid, -1); }

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "Cannot return a thread to the service's identity (%s, errno %d)\n", what,
               errno);
  std::abort();
}

void Restore(const ThreadIdentity& saved) noexcept {
  // The user id first: only with it back may the thread change its groups.
  if (SetEffectiveUid(saved.euid) != 0) Die("setresuid");
  if (SetEffectiveGid(saved.egid) != 0) Die("setresgid");
  if (SetGroups(saved.groups) != 0) Die("setgroups");
}

// Applies the account's ids; on failure undoes what was done and returns the
// errno.
int Become(const Account& account, const ThreadIdentity& saved) {
  if (SetGroups(account.groups) != 0) return errno;
  if (SetEffectiveGid(account.gid) != 0) {
    const int e = errno;
    if (SetGroups(saved.groups) != 0) Die("setgroups");
    return e;
  }
  if (SetEffectiveUid(account.uid) != 0) {
    const int e = errno;
    Restore(saved);
    return e;
  }
  return 0;
}

}  // namespace

ThreadIdentity CurrentThreadIdentity() {
  ThreadIdentity identity;
  // The raw calls read the calling thread's own credentials.
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  syscall(SYS_getresuid, &ruid, &euid, &suid);
  syscall(SYS_getresgid, &rgid, &egid, &sgid);
  identity.euid = euid;
  identity.egid = egid;
  const long count = syscall(SYS_getgroups, 0, nullptr);
  if (count > 0) {
    identity.groups.resize(static_cast<std::size_t>(count));
    const long got = syscall(SYS_getgroups, count, identity.groups.data());
    identity.groups.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  return identity;
}

win::DWORD ImpersonateOnThisThread(const Account& account, ThreadIdentity* saved) {
  *saved = CurrentThreadIdentity();
  if (!Active()) {
    BeginActing();
    if (const int e = Become(account, *saved)) {
      EndActing();
      return SetLastErrorFromErrno(e);
    }
    t_impersonation.base = *saved;
    t_impersonation.accounts.push_back(account);
    return win::ERROR_SUCCESS;
  }
  Restore(t_impersonation.base);
  if (const int e = Become(account, t_impersonation.base)) {
    if (Become(t_impersonation.accounts.back(), t_impersonation.base) != 0) Die("re-impersonate");
    return SetLastErrorFromErrno(e);
  }
  t_impersonation.accounts.push_back(account);
  return win::ERROR_SUCCESS;
}

void RevertThisThread(const ThreadIdentity& saved) noexcept {
  if (!Active()) {
    Restore(saved);
    return;
  }
  Restore(t_impersonation.base);
  t_impersonation.accounts.pop_back();
  if (!Active()) {
    EndActing();
    return;
  }
  if (Become(t_impersonation.accounts.back(), t_impersonation.base) != 0) Die("re-impersonate");
}

std::optional<ThreadIdentity> IdentityForNewThread() {
  if (!Active() || t_impersonation.stepped_out) return std::nullopt;
  return t_impersonation.base;
}

void AssumeIdentity(const ThreadIdentity& identity) noexcept { Restore(identity); }

bool IsImpersonating() { return Active(); }

bool AdoptStartersImpersonation() {
  if (Active()) return false;
  uid_t ruid, euid, suid;
  syscall(SYS_getresuid, &ruid, &euid, &suid);
  // exec made the saved ids the account's; the real ones lead back.
  if (ruid != 0 || euid == 0) return false;
  const ThreadIdentity current = CurrentThreadIdentity();
  Account account;
  account.uid = current.euid;
  account.gid = current.egid;
  account.groups = current.groups;
  // The service's supplementary groups did not survive exec; root needs
  // none to reach the service's store.
  const ThreadIdentity service{0, 0, {}};
  Restore(service);
  BeginActing();
  if (Become(account, service) != 0) Die("re-impersonate");
  t_impersonation.base = service;
  t_impersonation.accounts.push_back(account);
  return true;
}

ServiceIdentityScope::ServiceIdentityScope() {
  if (!Active() || t_impersonation.stepped_out) return;
  Restore(t_impersonation.base);
  t_impersonation.stepped_out = true;
  stepped_out_ = true;
}

ServiceIdentityScope::~ServiceIdentityScope() {
  if (!stepped_out_) return;
  if (Become(t_impersonation.accounts.back(), t_impersonation.base) != 0) {
    // Going on as the service where the account was meant is no safer than
    // going on as the wrong account.
    Die("re-impersonate");
  }
  t_impersonation.stepped_out = false;
}

}  // namespace platform
