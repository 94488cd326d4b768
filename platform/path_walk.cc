#include "platform/path_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string_view>

#include "platform/error.h"
#include "platform/root.h"

namespace platform {

namespace {

// As the kernel's own limit on links in one path.
constexpr int kMaxLinks = 40;

FileHandle OpenFolderAt(int folder, const char* name) {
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

// Whether a link found in folder may be followed: see the header.
bool IsTrustedLink(int folder, const struct stat& link) {
  struct stat holder {};
  if (::fstat(folder, &holder) != 0) return false;
  const uid_t self = ::geteuid();
  const auto trusted_owner = [self](uid_t uid) { return uid == 0 || uid == self; };
  if (!trusted_owner(link.st_uid) || !trusted_owner(holder.st_uid)) return false;
  if (holder.st_mode & S_ISVTX) return true;
  if (holder.st_mode & S_IWOTH) return false;
  return !(holder.st_mode & S_IWGRP) || holder.st_gid == 0 ||
         holder.st_gid == AdministratorsGroupId();
}

bool Fail(win::DWORD error) {
  SetLastError(error);
  return false;
}

}  // namespace

bool OpenPathParent(const std::string& path, bool create, PathParent* parent) {
  if (path.empty() || path[0] != '/') return Fail(win::ERROR_BAD_PATHNAME);
  const std::size_t last = path.rfind('/');
  std::deque<std::string> rest = Components(std::string_view(path).substr(0, last));
  FileHandle folder = OpenFolderAt(AT_FDCWD, "/");
  if (!folder.valid()) return Fail(ErrnoToWin32(errno));
  int links = 0;
  while (!rest.empty()) {
    const std::string part = std::move(rest.front());
    rest.pop_front();
    FileHandle next = OpenFolderAt(folder.get(), part.c_str());
    if (!next.valid() && errno == ENOENT && create) {
      if (::mkdirat(folder.get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
        return Fail(ErrnoToWin32(errno));
      }
      next = OpenFolderAt(folder.get(), part.c_str());
    }
    if (next.valid()) {
      folder = std::move(next);
      continue;
    }
    const int error = errno;
    struct stat st {};
    if (error != ENOTDIR ||
        ::fstatat(folder.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(st.st_mode)) {
      return Fail(error == ENOENT || error == ENOTDIR ? win::ERROR_PATH_NOT_FOUND
                                                      : ErrnoToWin32(error));
    }
    if (!IsTrustedLink(folder.get(), st)) return Fail(win::ERROR_ACCESS_DENIED);
    if (++links > kMaxLinks) return Fail(win::ERROR_BAD_PATHNAME);
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(folder.get(), part.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) {
      return Fail(length < 0 ? ErrnoToWin32(errno) : win::ERROR_BAD_PATHNAME);
    }
    const std::string_view to(target, static_cast<std::size_t>(length));
    std::deque<std::string> through = Components(to);
    rest.insert(rest.begin(), through.begin(), through.end());
    if (to[0] == '/') {
      folder = OpenFolderAt(AT_FDCWD, "/");
      if (!folder.valid()) return Fail(ErrnoToWin32(errno));
    }
  }
  parent->folder = std::move(folder);
  parent->name = LastComponent(path);
  return true;
}

std::string LastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace platform
