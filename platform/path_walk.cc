#include "platform/path_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/file_access.h"
#include "platform/group_list.h"
#include "platform/impersonation.h"
#include "platform/output_refusal.h"
#include "platform/root.h"

namespace platform {

namespace {

// As the kernel's own limit on links in one path.
constexpr int kMaxLinks = 40;

// A descriptor that only names the folder for the *at() calls: O_PATH needs
// no read permission, so a folder its caller may only pass through is walked
// too.
FileHandle OpenPathOnlyFolderAt(int folder, const char* name) {
  return FileHandle(::openat(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// A component of a path still to walk, and whether it is a folder made for
// the job's owner.
struct Step {
  std::string name;
  bool owners = false;
};

// The components of a path, without empty ones and "."; those whose index
// is among owners are marked.
std::deque<Step> Steps(std::string_view path, const std::vector<std::size_t>& owners = {}) {
  std::deque<Step> steps;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(begin, end - begin);
    if (!part.empty() && part != ".") {
      const bool owners_folder =
          std::find(owners.begin(), owners.end(), steps.size()) != owners.end();
      steps.push_back({std::string(part), owners_folder});
    }
    begin = end + 1;
  }
  return steps;
}

// Whether writing the folder through its group, or through a group entry,
// gives it to others: any group but root's and the administrators' (looked
// up once by the caller: the lookup reads the group database).
bool IsOthersGroup(gid_t group, gid_t administrators) {
  return group != 0 && group != administrators;
}

// Whether an entry of the folder's access ACL lets someone other than root
// and the owner write it.
bool AclSharesFolder(const struct stat& folder, const std::vector<AclEntry>& acl,
                     gid_t administrators) {
  const auto others = [administrators](gid_t group) {
    return IsOthersGroup(group, administrators);
  };
  for (const AclEntry& entry : acl) {
    if ((entry.permissions & AclEntry::kWrite) == 0) continue;
    if ((entry.tag == AclEntry::kUser && entry.id != 0 && entry.id != folder.st_uid) ||
        (entry.tag == AclEntry::kGroup && others(entry.id)) ||
        (entry.tag == AclEntry::kOwningGroup && others(folder.st_gid))) {
      return true;
    }
  }
  return false;
}

// The permissions of the ACL's entry with the tag, through its mask where
// the entry is one the mask bounds; `otherwise` when it has no such entry.
std::uint16_t AclPermissions(const std::vector<AclEntry>& acl, std::uint16_t tag,
                             std::uint16_t otherwise) {
  std::uint16_t permissions = otherwise;
  std::uint16_t mask = 7;
  for (const AclEntry& entry : acl) {
    if (entry.tag == tag) permissions = entry.permissions;
    if (entry.tag == AclEntry::kMask) mask = entry.permissions;
  }
  return tag == AclEntry::kOwningGroup ? permissions & mask : permissions;
}

// Whether the shared folder is a team folder (see the header). The group's
// bits are the access ACL's mask, so its owning-group entry must write too.
bool IsTeamFolder(int folder, const struct stat& st, const std::vector<AclEntry>& acl,
                  gid_t administrators) {
  if ((st.st_mode & S_ISGID) == 0 || (st.st_mode & S_IWGRP) == 0 ||
      !IsOthersGroup(st.st_gid, administrators) ||
      (AclPermissions(acl, AclEntry::kOwningGroup, AclEntry::kWrite) & AclEntry::kWrite) == 0) {
    return false;
  }
  std::string defaults;
  if (!ReadDefaultAcl(folder, &defaults)) return false;
  return defaults.empty() ||
         (AclPermissions(ParseAcl(defaults), AclEntry::kOwningGroup, 0) & AclEntry::kRead) != 0;
}

// Why a link found in the folder is not followed (see the header); nullptr
// when it is.
const char* UntrustedLinkReason(const FolderFacts& holder, const struct stat& link) {
  const uid_t self = ::geteuid();
  const auto trusted_owner = [self](uid_t uid) { return uid == 0 || uid == self; };
  if (!trusted_owner(link.st_uid)) return "is a link that another account made";
  if (!trusted_owner(holder.st.st_uid)) return "is a link that lies in a folder another account owns";
  if (holder.shared && (holder.st.st_mode & S_ISVTX) == 0) {
    return "is a link that lies in a folder others may write";
  }
  if (holder.ordinary && link.st_nlink > 1) return "is a link that has more than one link";
  return nullptr;
}

// A failure of the system's own checks on the folder at `at`: the account
// the thread acts as may not enter or write it (under Run As).
bool FailIn(int error, const std::string& at, const FolderFacts& facts) {
  if (error == EACCES || error == EPERM) {
    return RefusePath(at.empty() ? "/" : at, facts.st.st_uid,
                  "may not be entered or written by the account the action runs as");
  }
  return Fail(ErrnoToWin32(error));
}

// Makes the missing folder of the step in the folder: the job owner's for a
// folder made for it where the owner may write the folder, else root's.
// Only the folder made here is given to the owner: one that another account
// put in its place meanwhile stays as it is, to be judged as it is. A folder
// already there is no failure. False with errno set.
bool MakeFolderAt(int folder, const FolderFacts& facts, const Step& step, const PathTrust& trust) {
  const bool owners = step.owners && trust.OwnsWhatIsMadeIn(folder);
  if (::mkdirat(folder, step.name.c_str(), owners ? 0700 : 0777) != 0) return errno == EEXIST;
  if (!owners) return true;
  const FileHandle made(
      ::openat(folder, step.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!made.valid() || ::fstat(made.get(), &st) != 0 || st.st_uid != ::geteuid()) return true;
  const bool grouped = (facts.st.st_mode & S_ISGID) != 0;
  return ::fchown(made.get(), trust.job_owner, grouped ? static_cast<gid_t>(-1) : trust.account.gid) ==
             0 &&
         ::fchmod(made.get(), grouped ? 02770 : 0700) == 0;
}

}  // namespace

bool ReadFolderFacts(int folder, FolderFacts* facts) {
  *facts = FolderFacts{};
  if (::fstat(folder, &facts->st) != 0) return false;
  const struct stat& st = facts->st;
  facts->shared = (st.st_mode & S_IWOTH) != 0;
  // The group's bits are the ACL's mask where it has one, which bounds
  // every named entry and the owning group's: without its write, no one
  // else writes, and neither the ACL nor the group database is read. A
  // team folder's group writes it.
  if ((st.st_mode & S_IWGRP) != 0) {
    std::string bytes;
    if (!ReadAccessAcl(folder, &bytes)) {
      facts->shared = facts->ordinary = true;
      return true;
    }
    const gid_t administrators = AdministratorsGroupId();
    const std::vector<AclEntry> acl = ParseAcl(bytes);
    facts->shared = facts->shared || (acl.empty() ? IsOthersGroup(st.st_gid, administrators)
                                                  : AclSharesFolder(st, acl, administrators));
    facts->team = facts->shared && IsTeamFolder(folder, st, acl, administrators);
  }
  facts->ordinary = facts->shared || (st.st_uid != 0 && !IsAdministratorAccount(st.st_uid));
  return true;
}

Distrust JudgeIn(const FolderFacts& folder, const struct stat& entry, const PathTrust& trust) {
  if (!folder.ordinary) return Distrust::kNone;
  if (S_ISREG(entry.st_mode) && entry.st_nlink > 1) return Distrust::kLinks;
  if (!folder.shared) return Distrust::kNone;
  const uid_t owner = entry.st_uid;
  if (owner == 0 || owner == ::geteuid() || owner == trust.job_owner ||
      owner == folder.st.st_uid || IsAdministratorAccount(owner)) {
    return Distrust::kNone;
  }
  if (folder.team && trust.OwnerIsMemberOf(folder.st.st_gid) && IsMemberOf(owner, folder.st.st_gid)) {
    return Distrust::kNone;
  }
  return Distrust::kAnotherAccount;
}

const char* DistrustReason(Distrust distrust) {
  switch (distrust) {
    case Distrust::kAnotherAccount: return "belongs to another account, in a folder others may write";
    case Distrust::kLinks: return "has more than one link";
    case Distrust::kNone: break;
  }
  return "";
}

bool OpenPathParent(const std::string& path, bool create, const PathTrust& trust,
                    PathParent* parent) {
  ForgetRefusal();
  if (path.empty() || path[0] != '/') return Fail(win::ERROR_BAD_PATHNAME);
  std::deque<Step> rest =
      Steps(std::string_view(path).substr(0, path.rfind('/')), trust.owner_folders);
  FileHandle folder = OpenPathOnlyFolderAt(AT_FDCWD, "/");
  if (!folder.valid()) return Fail(ErrnoToWin32(errno));
  std::string at;  // the folder's path as walked; empty for "/"
  int links = 0;
  while (!rest.empty()) {
    const Step step = std::move(rest.front());
    rest.pop_front();
    FolderFacts facts;
    if (!ReadFolderFacts(folder.get(), &facts)) return Fail(ErrnoToWin32(errno));
    const std::string here = at + "/" + step.name;
    FileHandle next = OpenPathOnlyFolderAt(folder.get(), step.name.c_str());
    if (!next.valid() && errno == ENOENT && create) {
      if (!MakeFolderAt(folder.get(), facts, step, trust)) return FailIn(errno, at, facts);
      next = OpenPathOnlyFolderAt(folder.get(), step.name.c_str());
    }
    if (next.valid()) {
      // The folder opened is judged, whoever made it: a folder that another
      // account made meanwhile in place of ours is not entered either.
      struct stat st {};
      if (::fstat(next.get(), &st) != 0) return Fail(ErrnoToWin32(errno));
      if (const Distrust distrust = JudgeIn(facts, st, trust); distrust != Distrust::kNone) {
        return RefusePath(here, st.st_uid, DistrustReason(distrust));
      }
      folder = std::move(next);
      at = here;
      continue;
    }
    const int error = errno;
    // The link itself, checked and read through the one descriptor.
    const FileHandle link(error == ENOTDIR ? ::openat(folder.get(), step.name.c_str(),
                                                      O_PATH | O_NOFOLLOW | O_CLOEXEC)
                                           : -1);
    struct stat st {};
    if (!link.valid() || ::fstat(link.get(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return error == ENOENT || error == ENOTDIR ? Fail(win::ERROR_PATH_NOT_FOUND)
                                                 : FailIn(error, at, facts);
    }
    if (const char* why = UntrustedLinkReason(facts, st)) return RefusePath(here, st.st_uid, why);
    if (++links > kMaxLinks) return Fail(win::ERROR_BAD_PATHNAME);
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(link.get(), "", target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) {
      return Fail(length < 0 ? ErrnoToWin32(errno) : win::ERROR_BAD_PATHNAME);
    }
    const std::string_view to(target, static_cast<std::size_t>(length));
    std::deque<Step> through = Steps(to);
    rest.insert(rest.begin(), through.begin(), through.end());
    if (to[0] == '/') {
      folder = OpenPathOnlyFolderAt(AT_FDCWD, "/");
      if (!folder.valid()) return Fail(ErrnoToWin32(errno));
      at.clear();
    }
  }
  parent->folder = std::move(folder);
  parent->name = LastComponent(path);
  return true;
}

std::string LastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

PathTrust PathTrust::ForJobOwner(const std::string& user_name) {
  PathTrust trust;
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (user_name.empty() ||
      ::getpwnam_r(user_name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return trust;
  }
  trust.job_owner = found->pw_uid;
  trust.account.name = found->pw_name;
  trust.account.uid = found->pw_uid;
  trust.account.gid = found->pw_gid;
  // An account whose groups cannot be read is no owner of outputs: the
  // kernel could not be asked what it may write.
  trust.ordinary = found->pw_uid != 0 &&
                   GroupListOf(found->pw_name, found->pw_gid, &trust.account.groups) &&
                   !IsAdministratorAccount(found->pw_uid);
  return trust;
}

bool PathTrust::OwnerIsMemberOf(gid_t group) const {
  return std::find(account.groups.begin(), account.groups.end(), group) != account.groups.end();
}

bool PathTrust::OwnsWhatIsMadeIn(int folder) const {
  if (!ordinary || ::geteuid() != 0 || IsImpersonating()) return false;
  ThreadIdentity saved;
  if (ImpersonateOnThisThread(account, &saved) != win::ERROR_SUCCESS) return false;
  const bool may = ::faccessat(folder, "", W_OK | X_OK, AT_EACCESS | AT_EMPTY_PATH) == 0;
  RevertThisThread(saved);
  return may;
}

}  // namespace platform
