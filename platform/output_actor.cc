#include "platform/output_actor.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/error.h"
#include "platform/group_list.h"
#include "platform/lock.h"
#include "platform/output_refusal.h"
#include "platform/root.h"

namespace platform {
namespace {

constexpr char kGroupsUnreadable[] =
    "cannot be written as the account the job belongs to: the account's groups cannot be read";
constexpr char kNoKernelCheck[] =
    "cannot be written as the account the job belongs to: the kernel cannot tell what an account "
    "may write (faccessat2)";

std::atomic<int> g_kernel_check_for_testing{-1};  // -1: ask the kernel

// faccessat2 itself, never the C library's faccessat, which answers for a
// kernel without it by comparing the mode bits with the thread's ids: no
// ACL, no supplementary group, silently wrong.
long AccessAsThread(int folder, const char* name, int mode, int flags) {
  return ::syscall(SYS_faccessat2, folder, name, mode, flags);
}

bool KernelChecksAccess() {
  if (const int forced = g_kernel_check_for_testing.load(); forced >= 0) return forced != 0;
  static const bool available = [] {
    // Missing (ENOSYS) or kept from the program by a filter (EPERM).
    return AccessAsThread(AT_FDCWD, "/", F_OK, AT_EACCESS) == 0 ||
           (errno != ENOSYS && errno != EPERM);
  }();
  return available;
}

// The fault noted for the service's log, once.
Mutex g_fault_mutex;
std::optional<std::string> g_fault GUARDED_BY(g_fault_mutex);
bool g_fault_taken GUARDED_BY(g_fault_mutex) = false;

void NoteFault(const std::string& text) {
  const MutexLock lock(g_fault_mutex);
  if (!g_fault) g_fault = text;
}

}  // namespace

PathTrust PathTrust::ForJobOwner(const std::string& account_name) {
  PathTrust trust;
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (account_name.empty() ||
      ::getpwnam_r(account_name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return trust;
  }
  trust.job_owner = found->pw_uid;
  trust.account.name = found->pw_name;
  trust.account.uid = found->pw_uid;
  trust.account.gid = found->pw_gid;
  if (found->pw_uid == 0) return trust;
  // The account's groups are read once: they say whether it administers,
  // and they are what its steps are taken with.
  if (!GroupListOf(found->pw_name, found->pw_gid, &trust.account.groups)) {
    trust.owner_is_ordinary = true;
    trust.cannot_act = kGroupsUnreadable;
    return trust;
  }
  const gid_t administrators = AdministratorsGroupId();
  const auto& groups = trust.account.groups;
  trust.owner_is_ordinary = administrators == static_cast<gid_t>(-1) ||
                            std::find(groups.begin(), groups.end(), administrators) == groups.end();
  return trust;
}

OutputActor::OutputActor(const PathTrust& trust) : trust_(trust) {
  if (IsImpersonating() || ::geteuid() != 0) {
    const ThreadIdentity self = CurrentThreadIdentity();
    mode_ = Mode::kSelf;
    who_.uid = self.euid;
    who_.gid = self.egid;
    who_.groups = self.groups;
    return;
  }
  if (!trust.owner_is_ordinary) return;
  mode_ = Mode::kOwner;
  who_ = trust.account;
  if (!trust.cannot_act.empty()) {
    mode_ = Mode::kCannot;
    cannot_ = trust.cannot_act;
  } else if (!KernelChecksAccess()) {
    mode_ = Mode::kCannot;
    cannot_ = kNoKernelCheck;
  }
}

OutputActor::~OutputActor() { Pause(); }

bool OutputActor::IsAccountsStep(const FolderFacts& folder, const struct stat* reached) const {
  if (!folder.accounts_may_change) return false;
  return !(reached != nullptr && folder.privileged_owner && folder.sticky() &&
           IsPrivileged(reached->st_uid));
}

bool OutputActor::IsPrivileged(uid_t uid) const {
  return uid != OrdinaryOwner() && IsAdministratorAccount(uid);
}

uid_t OutputActor::OrdinaryOwner() const {
  return trust_.owner_is_ordinary ? trust_.job_owner : PathTrust::kNobody;
}

bool OutputActor::Act(const std::string& at, uid_t owner) {
  switch (mode_) {
    case Mode::kRoot:
    case Mode::kSelf:
      return true;
    case Mode::kCannot:
      NoteFault("Outputs of ordinary accounts are refused: they " + cannot_ + ".");
      return RefusePath(at.empty() ? "/" : at, owner, cannot_);
    case Mode::kOwner:
      break;
  }
  began_ = true;
  return Resume();
}

bool OutputActor::WillAct() const {
  return (mode_ == Mode::kOwner && !began_) || mode_ == Mode::kCannot;
}

bool OutputActor::AsAccount() const { return mode_ == Mode::kSelf || acting_; }

bool OutputActor::CanStepOut() const { return mode_ != Mode::kSelf || IsImpersonating(); }

OutputActor::RootScope::RootScope(OutputActor* actor) {
  if (actor->acting_) {
    actor->Pause();
    paused_ = actor;
  } else if (actor->mode_ == Mode::kSelf && IsImpersonating()) {
    stepped_out_.emplace();
  }
}

OutputActor::RootScope::~RootScope() {
  // Going on as root where the account was meant is never an option.
  if (paused_ != nullptr && !paused_->Resume()) {
    std::fprintf(stderr, "Cannot act as the account an output is written for again\n");
    std::abort();
  }
}

bool OutputActor::IsMemberOf(gid_t group) const {
  return AsAccount() && std::find(who_.groups.begin(), who_.groups.end(), group) != who_.groups.end();
}

bool OutputActor::MayWrite(int folder) const {
  if (!AsAccount()) return true;
  return AccessAsThread(folder, "", W_OK | X_OK, AT_EACCESS | AT_EMPTY_PATH) == 0;
}

void OutputActor::Pause() {
  if (!acting_) return;
  RevertThisThread(saved_);
  acting_ = false;
}

bool OutputActor::Resume() {
  if (mode_ != Mode::kOwner || !began_ || acting_) return true;
  if (const win::DWORD error = ImpersonateOnThisThread(who_, &saved_); error != win::ERROR_SUCCESS) {
    return Fail(error);
  }
  acting_ = true;
  return true;
}

const char* OutputActor::KernelRefusal(bool folder) const {
  if (mode_ == Mode::kSelf && IsImpersonating()) {
    return folder ? "may not be entered or written by the account the action runs as"
                  : "may not be written by the account the action runs as";
  }
  return folder ? "may not be entered or written by the account the job belongs to"
                : "may not be written by the account the job belongs to";
}

std::optional<std::string> TakeFirstOutputFault() {
  const MutexLock lock(g_fault_mutex);
  if (!g_fault || g_fault_taken) return std::nullopt;
  g_fault_taken = true;
  return g_fault;
}

void SetKernelAccessCheckForTesting(bool available) {
  g_kernel_check_for_testing = available ? 1 : 0;
}

}  // namespace platform
