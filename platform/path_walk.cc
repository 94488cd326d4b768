#include "platform/path_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/file_access.h"
#include "platform/group_list.h"
#include "platform/output_refusal.h"
#include "platform/root.h"

namespace platform {

namespace {

// As the kernel's own limit on links in one path.
constexpr int kMaxLinks = 40;

// The mode root makes a folder with where others may change its parent,
// before it gives the folder its final owner and mode: no one but root can
// use it meanwhile, and it tells the folder made from one swapped in.
constexpr mode_t kMadePrivate = 0700;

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

// Calls each(part) for the parts of a path between "/", without empty ones
// and ".".
template <typename Each>
void ForEachComponent(std::string_view path, Each each) {
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(begin, end - begin);
    if (!part.empty() && part != ".") each(part);
    begin = end + 1;
  }
}

// The components of a path; those whose index is among owners are marked.
std::deque<Step> Steps(std::string_view path, const std::vector<std::size_t>& owners = {}) {
  std::deque<Step> steps;
  ForEachComponent(path, [&](std::string_view part) {
    const bool owners_folder =
        std::find(owners.begin(), owners.end(), steps.size()) != owners.end();
    steps.push_back({std::string(part), owners_folder});
  });
  return steps;
}

// Why a link found in the folder is not followed (see the header); nullptr
// when it is.
const char* UntrustedLinkReason(const FolderFacts& holder, const struct stat& link,
                                const OutputActor& actor) {
  const auto trusted_owner = [&actor](uid_t uid) { return uid == 0 || uid == actor.uid(); };
  if (!trusted_owner(link.st_uid)) return "is a link that another account made";
  if (!trusted_owner(holder.st.st_uid)) return "is a link that lies in a folder another account owns";
  if (holder.shared && !holder.sticky()) return "is a link that lies in a folder others may write";
  if (holder.accounts_may_change && link.st_nlink > 1) return "is a link that has more than one link";
  return nullptr;
}

// A failure of a step in the folder at `at`: the system's refusal of the
// account the step is taken as is noted as the output's refusal.
bool FailIn(int error, const std::string& at, const FolderFacts& facts, const OutputActor& actor) {
  if ((error == EACCES || error == EPERM) && actor.AsAccount()) {
    return RefusePath(at.empty() ? "/" : at, facts.st.st_uid, actor.KernelRefusal());
  }
  return Fail(ErrnoToWin32(error));
}

// Whether the folder holds nothing but "." and "..".
bool IsEmptyFolder(int fd) {
  const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return false;
  }
  bool empty = true;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(dir);
  return empty;
}

// The folder root just made under the name, when it is still the one made:
// root's, empty, with two links and the mode it was made with (a folder
// swapped in has another owner, or something in it, or another mode). An
// invalid handle otherwise.
FileHandle OpenWhatRootMade(int folder, const char* name) {
  FileHandle made(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!made.valid() || ::fstat(made.get(), &st) != 0 || st.st_uid != 0 || st.st_nlink != 2 ||
      (st.st_mode & kPermissionBits) != kMadePrivate || !IsEmptyFolder(made.get())) {
    return FileHandle();
  }
  return made;
}

// Takes from a folder made where another account chose what is made (its
// default ACL) whatever that gave it.
void RemoveAcls(int fd) {
  (void)::fremovexattr(fd, "system.posix_acl_default");
  (void)::fremovexattr(fd, "system.posix_acl_access");
}

// Makes the missing folder as root and gives it the parent's owner, group
// and mode; the parent's default ACL, its owner's choice, stays with it.
// A folder that is not the one made is left as it is, to be judged.
bool MakeFolderLikeParent(int folder, const FolderFacts& parent, const char* name) {
  if (::mkdirat(folder, name, kMadePrivate) != 0) return errno == EEXIST;
  const FileHandle made = OpenWhatRootMade(folder, name);
  if (!made.valid()) return true;
  return ::fchown(made.get(), parent.st.st_uid, parent.st.st_gid) == 0 &&
         ::fchmod(made.get(), parent.st.st_mode & 07777) == 0;
}

// Makes the missing folder as root's own, where an ordinary account owns
// the parent: nothing of the parent's choosing.
bool MakeRootsPrivateFolder(int folder, const char* name) {
  if (::mkdirat(folder, name, kMadePrivate) != 0) return errno == EEXIST;
  const FileHandle made = OpenWhatRootMade(folder, name);
  if (!made.valid()) return true;
  RemoveAcls(made.get());
  return ::fchown(made.get(), 0, 0) == 0 && ::fchmod(made.get(), kMadePrivate) == 0;
}

// Makes the missing folder as the actor's account: 0700, or 02770 in a
// set-group-id folder, keeping the default ACL of a folder whose owner may
// choose for the account (root, an administrator, the account itself). A
// folder another account put there first is left as it is, to be judged.
bool MakeAccountsFolder(int folder, const FolderFacts& parent, const char* name,
                        const OutputActor& actor) {
  if (::mkdirat(folder, name, kMadePrivate) != 0) return errno == EEXIST;
  const FileHandle made(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!made.valid() || ::fstat(made.get(), &st) != 0 || st.st_uid != actor.uid()) return true;
  if (!parent.privileged_owner && parent.st.st_uid != actor.uid()) RemoveAcls(made.get());
  return ::fchmod(made.get(), parent.set_group_id() ? 02770 : kMadePrivate) == 0;
}

// Makes the missing folder of the step in the folder at `at` (see the
// header). A folder already there is no failure: it is judged as found.
// False with the last error set.
bool MakeFolderAt(int folder, const FolderFacts& facts, const std::string& at, const Step& step,
                  OutputActor* actor) {
  const char* name = step.name.c_str();
  if (!actor->IsAccountsStep(facts, nullptr)) {
    return ::mkdirat(folder, name, 0777) == 0 || errno == EEXIST || FailIn(errno, at, facts, *actor);
  }
  if (actor->WillAct() && !actor->Act(at, facts.st.st_uid)) return false;
  const bool like_parent = facts.privileged_owner && (!step.owners || !actor->AsAccount());
  if (actor->AsAccount() && !(like_parent && actor->CanStepOut())) {
    return MakeAccountsFolder(folder, facts, name, *actor) || FailIn(errno, at, facts, *actor);
  }
  // Root makes it, where the account may make a folder itself.
  if (!actor->MayWrite(folder)) return FailIn(errno, at, facts, *actor);
  const OutputActor::RootScope as_root(actor);
  const bool made = like_parent ? MakeFolderLikeParent(folder, facts, name)
                                : MakeRootsPrivateFolder(folder, name);
  return made || Fail(ErrnoToWin32(errno));
}

}  // namespace

Distrust JudgeIn(const FolderFacts& folder, const struct stat& entry, const OutputActor& actor) {
  if (!folder.accounts_may_change) return Distrust::kNone;
  if (S_ISREG(entry.st_mode) && entry.st_nlink > 1) return Distrust::kLinks;
  if (!folder.shared) return Distrust::kNone;
  const uid_t owner = entry.st_uid;
  if (owner == 0 || owner == actor.uid() || owner == folder.st.st_uid || actor.IsPrivileged(owner)) {
    return Distrust::kNone;
  }
  if (folder.team && actor.IsMemberOf(folder.st.st_gid) && IsMemberOf(owner, folder.st.st_gid)) {
    return Distrust::kNone;
  }
  return Distrust::kAnotherAccount;
}

const char* DistrustReason(Distrust distrust) {
  switch (distrust) {
    case Distrust::kAnotherAccount: return "belongs to another account, in a folder others may write";
    case Distrust::kNotTheWriters: return "belongs to another account";
    case Distrust::kLinks: return "has more than one link";
    case Distrust::kNone: break;
  }
  return "";
}

bool OpenPathParent(const std::string& path, bool create, OutputActor* actor, PathParent* parent) {
  ForgetRefusal();
  if (path.empty() || path[0] != '/') return Fail(win::ERROR_BAD_PATHNAME);
  std::deque<Step> rest =
      Steps(std::string_view(path).substr(0, path.rfind('/')), actor->trust().owner_folders);
  FileHandle folder = OpenPathOnlyFolderAt(AT_FDCWD, "/");
  if (!folder.valid()) return Fail(ErrnoToWin32(errno));
  std::string at;  // the folder's path as walked; empty for "/"
  FolderFacts facts;
  if (!ReadFolderFacts(folder.get(), &facts, actor->OrdinaryOwner())) return Fail(ErrnoToWin32(errno));
  int links = 0;
  // Before a step that is an account's, the account takes over, and the
  // step is taken again as that account.
  const auto takes_over = [&](const struct stat* reached) {
    return actor->WillAct() && actor->IsAccountsStep(facts, reached);
  };
  while (!rest.empty()) {
    const Step step = std::move(rest.front());
    rest.pop_front();
    const std::string here = at + "/" + step.name;
    FileHandle next = OpenPathOnlyFolderAt(folder.get(), step.name.c_str());
    if (!next.valid() && errno == ENOENT && create) {
      if (!MakeFolderAt(folder.get(), facts, at, step, actor)) return false;
      next = OpenPathOnlyFolderAt(folder.get(), step.name.c_str());
    }
    if (next.valid()) {
      // The folder opened is judged, whoever made it: a folder that another
      // account made meanwhile in place of ours is not entered either.
      struct stat st {};
      if (::fstat(next.get(), &st) != 0) return Fail(ErrnoToWin32(errno));
      if (takes_over(&st)) {
        if (!actor->Act(at, facts.st.st_uid)) return false;
        rest.push_front(step);
        continue;
      }
      if (const Distrust distrust = JudgeIn(facts, st, *actor); distrust != Distrust::kNone) {
        return RefusePath(here, st.st_uid, DistrustReason(distrust));
      }
      folder = std::move(next);
      at = here;
      if (!ReadFolderFacts(folder.get(), &facts, actor->OrdinaryOwner())) return Fail(ErrnoToWin32(errno));
      continue;
    }
    const int error = errno;
    // The link itself, checked and read through the one descriptor.
    const FileHandle link(error == ENOTDIR ? ::openat(folder.get(), step.name.c_str(),
                                                      O_PATH | O_NOFOLLOW | O_CLOEXEC)
                                           : -1);
    struct stat st {};
    if (!link.valid() || ::fstat(link.get(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      if (takes_over(nullptr)) {
        // What the account may not even look for is the account's refusal.
        if (!actor->Act(at, facts.st.st_uid)) return false;
        rest.push_front(step);
        continue;
      }
      return error == ENOENT || error == ENOTDIR ? Fail(win::ERROR_PATH_NOT_FOUND)
                                                 : FailIn(error, at, facts, *actor);
    }
    if (takes_over(&st)) {
      if (!actor->Act(at, facts.st.st_uid)) return false;
      rest.push_front(step);
      continue;
    }
    if (const char* why = UntrustedLinkReason(facts, st, *actor)) return RefusePath(here, st.st_uid, why);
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
      if (!folder.valid() || !ReadFolderFacts(folder.get(), &facts, actor->OrdinaryOwner())) {
        return Fail(ErrnoToWin32(errno));
      }
      at.clear();
    }
  }
  // The steps in the folder itself are the caller's, taken by the same rule.
  if (takes_over(nullptr) && !actor->Act(at, facts.st.st_uid)) return false;
  parent->folder = std::move(folder);
  parent->name = LastComponent(path);
  parent->path = at.empty() ? "/" : at;
  parent->facts = facts;
  return true;
}

std::string LastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::size_t CountPathComponents(const std::string& path) {
  std::size_t count = 0;
  ForEachComponent(path, [&count](std::string_view) { ++count; });
  return count;
}

}  // namespace platform
