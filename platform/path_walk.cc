#include "platform/path_walk.h"

#include <fcntl.h>
#include <pwd.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/file_access.h"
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

// The components of a path, without empty ones and ".".
std::deque<std::string> Components(std::string_view path) {
  std::deque<std::string> parts;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(begin, end - begin);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    begin = end + 1;
  }
  return parts;
}

// Whether writing the folder through its group, or through a group entry,
// gives it to others: any group but root's and the administrators' (looked
// up once by the caller: the lookup reads the group database).
bool IsOthersGroup(gid_t group, gid_t administrators) {
  return group != 0 && group != administrators;
}

// Whether an entry of the folder's access ACL lets someone other than root
// and the owner write it.
bool AclSharesFolder(const struct stat& folder, const std::string& acl) {
  const gid_t administrators = AdministratorsGroupId();
  const auto others = [administrators](gid_t group) {
    return IsOthersGroup(group, administrators);
  };
  for (const AclEntry& entry : ParseAcl(acl)) {
    if ((entry.permissions & AclEntry::kWrite) == 0) continue;
    if ((entry.tag == AclEntry::kUser && entry.id != 0 && entry.id != folder.st_uid) ||
        (entry.tag == AclEntry::kGroup && others(entry.id)) ||
        (entry.tag == AclEntry::kOwningGroup && others(folder.st_gid))) {
      return true;
    }
  }
  return false;
}

bool IsShared(int folder, const struct stat& st) {
  if (st.st_mode & S_IWOTH) return true;
  // The group's bits are the ACL's mask where it has one, which bounds every
  // named entry and the owning group's: without its write, no one else
  // writes.
  if ((st.st_mode & S_IWGRP) == 0) return false;
  std::string acl;
  if (!ReadAccessAcl(folder, &acl)) return true;
  if (!acl.empty()) return AclSharesFolder(st, acl);
  return IsOthersGroup(st.st_gid, AdministratorsGroupId());
}

// Whether a link found in folder may be followed: see the header.
bool IsTrustedLink(int folder, const struct stat& link) {
  struct stat holder {};
  if (::fstat(folder, &holder) != 0) return false;
  const uid_t self = ::geteuid();
  const auto trusted_owner = [self](uid_t uid) { return uid == 0 || uid == self; };
  if (!trusted_owner(link.st_uid) || !trusted_owner(holder.st_uid)) return false;
  return (holder.st_mode & S_ISVTX) != 0 || !IsShared(folder, holder);
}

bool Fail(win::DWORD error) {
  SetLastError(error);
  return false;
}

}  // namespace

bool OpenPathParent(const std::string& path, bool create, const PathTrust& trust,
                    PathParent* parent) {
  if (path.empty() || path[0] != '/') return Fail(win::ERROR_BAD_PATHNAME);
  const std::size_t last = path.rfind('/');
  std::deque<std::string> rest = Components(std::string_view(path).substr(0, last));
  FileHandle folder = OpenPathOnlyFolderAt(AT_FDCWD, "/");
  if (!folder.valid()) return Fail(ErrnoToWin32(errno));
  int links = 0;
  while (!rest.empty()) {
    const std::string part = std::move(rest.front());
    rest.pop_front();
    FileHandle next = OpenPathOnlyFolderAt(folder.get(), part.c_str());
    if (!next.valid() && errno == ENOENT && create) {
      if (::mkdirat(folder.get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
        return Fail(ErrnoToWin32(errno));
      }
      next = OpenPathOnlyFolderAt(folder.get(), part.c_str());
    }
    if (next.valid()) {
      // The folder opened is judged, whoever made it: a folder that another
      // account made meanwhile in place of ours is not entered either.
      struct stat st {};
      if (::fstat(next.get(), &st) != 0 || IsUntrustedIn(folder.get(), st, trust)) {
        return Fail(win::ERROR_ACCESS_DENIED);
      }
      folder = std::move(next);
      continue;
    }
    const int error = errno;
    // The link itself, checked and read through the one descriptor.
    const FileHandle link(error == ENOTDIR ? ::openat(folder.get(), part.c_str(),
                                                      O_PATH | O_NOFOLLOW | O_CLOEXEC)
                                           : -1);
    struct stat st {};
    if (!link.valid() || ::fstat(link.get(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return Fail(error == ENOENT || error == ENOTDIR ? win::ERROR_PATH_NOT_FOUND
                                                      : ErrnoToWin32(error));
    }
    if (!IsTrustedLink(folder.get(), st)) return Fail(win::ERROR_ACCESS_DENIED);
    if (++links > kMaxLinks) return Fail(win::ERROR_BAD_PATHNAME);
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(link.get(), "", target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) {
      return Fail(length < 0 ? ErrnoToWin32(errno) : win::ERROR_BAD_PATHNAME);
    }
    const std::string_view to(target, static_cast<std::size_t>(length));
    std::deque<std::string> through = Components(to);
    rest.insert(rest.begin(), through.begin(), through.end());
    if (to[0] == '/') {
      folder = OpenPathOnlyFolderAt(AT_FDCWD, "/");
      if (!folder.valid()) return Fail(ErrnoToWin32(errno));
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
  if (!user_name.empty() &&
      ::getpwnam_r(user_name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    trust.job_owner = found->pw_uid;
  }
  return trust;
}

bool IsUntrustedIn(int folder, const struct stat& entry, const PathTrust& trust) {
  struct stat holder {};
  if (::fstat(folder, &holder) != 0) return true;
  if (!IsShared(folder, holder)) return false;
  if (S_ISREG(entry.st_mode) && entry.st_nlink > 1) return true;
  const uid_t owner = entry.st_uid;
  return owner != 0 && owner != ::geteuid() && owner != trust.job_owner &&
         owner != holder.st_uid && !IsAdministratorAccount(owner);
}

}  // namespace platform
