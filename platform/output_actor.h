// Whose an output is, and whose rights its steps are taken with.
//
// The rule: an output is written by the account it is for, as a local mail
// delivery agent delivers with the recipient's rights. The steps of an
// output (entering a folder, making a folder or the file, opening it to
// write) are root's until the path meets a folder an ordinary account may
// change (FolderFacts::accounts_may_change); from that folder on they are
// taken with the job owner's own credentials, on the calling thread
// (impersonation.h), so that what the account may not do its job may not
// do either: the kernel's refusal is the output's refusal. A job that is no
// ordinary account's (root's, an administrator's, a name with no account,
// a job joined from several owners) is root's throughout. A thread that
// already acts as an account (a Run As action's) or a program that is no
// root takes every step as what it is. The reasons close this file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/account.h"
#include "platform/folder_facts.h"
#include "platform/impersonation.h"

namespace platform {

// Whose an output is.
struct PathTrust {
  static constexpr uid_t kNobody = static_cast<uid_t>(-1);
  // The account the job belongs to, as the spooler recorded it (never the
  // user name the job shows, which a reprint or a script may set);
  // kNobody for no job, a name that is no account, or a job joined from
  // several owners.
  uid_t job_owner = kNobody;
  // That account, with its groups (its primary one included).
  Account account;
  // The job's owner is an ordinary account (neither root nor an
  // administrator): where an ordinary account may change a folder on the
  // way, the output's steps are that account's.
  bool owner_is_ordinary = false;
  // Why the steps of an ordinary owner cannot be taken as that account (its
  // groups cannot be read); empty when they can.
  std::string cannot_act;
  // The path's folders made for the job's owner: the indexes of the
  // components (as path_walk.h's CountPathComponents counts them) that the
  // path's "?UN?" components gave.
  std::vector<std::size_t> owner_folders;

  // The trust of a job of the account with the name (empty: no one's).
  static PathTrust ForJobOwner(const std::string& account_name);
};

// Takes an output's steps with the right account's credentials. Made for
// one output on the thread that writes it; the thread is root again when
// it ends (or at Pause).
class OutputActor {
 public:
  explicit OutputActor(const PathTrust& trust);
  ~OutputActor();
  OutputActor(const OutputActor&) = delete;
  OutputActor& operator=(const OutputActor&) = delete;

  // Whether a step taken inside the folder is an account's: the folder may
  // be changed by an ordinary account, unless the step enters (or follows)
  // what root or an administrator put into a sticky folder of theirs, which
  // no account can take away or replace. `reached` is what the step
  // reaches; nullptr for a step that makes something.
  bool IsAccountsStep(const FolderFacts& folder, const struct stat* reached) const;

  // Whether the account with the user id is root or an administrator; the
  // job's ordinary owner is known not to be without a look.
  bool IsPrivileged(uid_t uid) const;
  // The job's owner, where it is known to be an ordinary account.
  uid_t OrdinaryOwner() const;

  // From here on, takes the steps as the job's owner where the job is an
  // ordinary account's and the thread is still root; nothing otherwise.
  // False, with ERROR_ACCESS_DENIED and a refusal of the folder at `at`
  // (owned by `owner`), when that account's steps cannot be taken as it:
  // its groups cannot be read, or the kernel cannot tell what an account
  // may write.
  [[nodiscard]] bool Act(const std::string& at, uid_t owner);

  // Whether a step that is an account's calls for Act first: the steps are
  // to become the job owner's and have not yet (or cannot).
  bool WillAct() const;

  // Whether the steps are an account's rather than root's.
  bool AsAccount() const;
  // Whether they are the job owner's, taken by this actor (not a Run As
  // account's).
  bool AsJobOwner() const { return mode_ == Mode::kOwner && acting_; }
  // The account the steps are taken as: root when AsAccount is false.
  uid_t uid() const { return AsAccount() ? who_.uid : 0; }
  gid_t gid() const { return AsAccount() ? who_.gid : 0; }
  bool IsMemberOf(gid_t group) const;

  // Whether the account may make and remove names in the folder (a
  // descriptor; O_PATH will do): the kernel's answer, asked as the
  // account. Always true for root. False with errno set.
  bool MayWrite(int folder) const;

  // Returns the thread to root for a while (a program started meanwhile
  // must not start as the account), and back to the account.
  void Pause();
  [[nodiscard]] bool Resume();

  // Whether root's own steps can be taken in between (RootScope): this
  // thread is root, or acts as an account for root.
  bool CanStepOut() const;

  // Root's steps for the scope, in between the account's (where root does
  // on an account's behalf what the account could not, such as giving a
  // folder it made to its parent's owner); the account's again after it.
  // Does nothing where the steps are root's already or CanStepOut is false.
  class RootScope {
   public:
    explicit RootScope(OutputActor* actor);
    ~RootScope();
    RootScope(const RootScope&) = delete;
    RootScope& operator=(const RootScope&) = delete;

   private:
    OutputActor* paused_ = nullptr;
    std::optional<ServiceIdentityScope> stepped_out_;
  };

  // The refusal reason for what the kernel refused the account: in a
  // folder (to enter it or make something in it), or of a file.
  const char* KernelRefusal(bool folder = true) const;

  const PathTrust& trust() const { return trust_; }

 private:
  enum class Mode {
    kRoot,    // root's steps throughout
    kOwner,   // root's, then the job owner's from Act on
    kSelf,    // the thread's (or program's) own account throughout
    kCannot,  // would be the job owner's, but cannot be
  };

  const PathTrust& trust_;
  Mode mode_ = Mode::kRoot;
  std::string cannot_;  // why, for kCannot
  Account who_;         // the account of kOwner and kSelf
  bool acting_ = false;  // kOwner: the thread acts as the owner now
  bool began_ = false;   // kOwner: Act succeeded
  ThreadIdentity saved_;
};

// The system fault that keeps ordinary accounts' outputs from being
// written, the first time one was refused for it; nothing after that and
// when there is none. For a line in the service's log.
std::optional<std::string> TakeFirstOutputFault();

// For tests: whether the kernel is taken to answer the per-thread access
// check (true: ask it).
void SetKernelAccessCheckForTesting(bool available);

}  // namespace platform

// Why: the service runs as root and writes outputs where an administrator
// chose, often into folders an ordinary account may change: a drop folder
// every account writes, a user's home, a team's folder. Root acting there
// on an account's behalf had to second-guess every way the account could
// steer it (links, hard links, planted files, default ACLs, folders moved
// around between jobs), and every rule added for one way left the next.
// Taking the steps as the account leaves the judging to the kernel, which
// judges the account's own writes the same way: what the account could not
// do by hand, its job cannot make root do. The rules on top (a file another
// account planted in a shared folder is not used, links and hard links are
// not followed) stay, since the kernel lets an account write what others
// planted for it. A root or administrator's folder in a sticky folder of
// theirs is theirs: no account can move it away or replace it, so root
// entering it is no account's choice.
