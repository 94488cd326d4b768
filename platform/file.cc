#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/path_walk.h"

namespace platform {

FileHandle::~FileHandle() { Close(); }

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

int FileHandle::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void FileHandle::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

int OpenFlags(win::DWORD access, win::DWORD disposition) {
  int flags = O_CLOEXEC;
  const bool read = (access & win::GENERIC_READ) != 0;
  const bool write = (access & win::GENERIC_WRITE) != 0;
  flags |= (read && write) ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
  switch (disposition) {
    case win::CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case win::CREATE_ALWAYS:
    case win::OPEN_ALWAYS: flags |= O_CREAT; break;
    default: break;
  }
  return flags;
}

// CREATE_ALWAYS and TRUNCATE_EXISTING empty the file only once the lock is
// held, so an open that fails for sharing never destroys the holder's data.
bool Truncates(win::DWORD disposition) {
  return disposition == win::CREATE_ALWAYS || disposition == win::TRUNCATE_EXISTING;
}

// A regular file without any write permission bit is read-only, as a file
// with Windows' read-only attribute: no one writes it, root included.
bool IsReadOnly(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

FileHandle OpenFailed(int error, win::DWORD disposition) {
  SetLastError(error == EEXIST ? win::ERROR_FILE_EXISTS
               : (error == ENOENT && disposition != win::OPEN_EXISTING &&
                  disposition != win::TRUNCATE_EXISTING)
                   ? win::ERROR_PATH_NOT_FOUND
                   : ErrnoToWin32(error));
  return FileHandle();
}

// What every open does once the file is open: folders and read-only files
// refused, the sharing lock taken, the truncation made.
FileHandle FinishOpen(FileHandle file, win::DWORD access, win::DWORD share,
                      win::DWORD disposition) {
  struct stat st {};
  if (fstat(file.get(), &st) == 0 && (S_ISDIR(st.st_mode) ||
                                      ((access & win::GENERIC_WRITE) != 0 && IsReadOnly(st)))) {
    SetLastError(win::ERROR_ACCESS_DENIED);
    return FileHandle();
  }
  const int lock = (share == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB;
  if (flock(file.get(), lock) != 0) {
    SetLastError(errno == EWOULDBLOCK ? win::ERROR_SHARING_VIOLATION : ErrnoToWin32(errno));
    return FileHandle();
  }
  // An empty file is left alone: on ext4 a truncation marks the file to be
  // flushed when it is closed, which for a large spool file just written
  // means a stall of its whole size, and a commit of the journal then waits
  // for those blocks as well.
  if (Truncates(disposition) &&
      (fstat(file.get(), &st) != 0 || (st.st_size > 0 && ftruncate(file.get(), 0) != 0))) {
    SetLastErrorFromErrno(errno);
    return FileHandle();
  }
  return file;
}

// The mode a new file gets: 0666 less the process's file-creation mask, read
// without changing it.
unsigned NewFileMode() {
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0) {
      mask = static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
      break;
    }
  }
  return 0666 & ~mask;
}

}  // namespace

FileHandle OpenFile(const std::string& path, win::DWORD access, win::DWORD share,
                    win::DWORD disposition) {
  FileHandle file(::open(path.c_str(), OpenFlags(access, disposition), 0666));
  if (!file.valid()) return OpenFailed(errno, disposition);
  return FinishOpen(std::move(file), access, share, disposition);
}

FileHandle OpenFileNoFollow(const std::string& path, win::DWORD access, win::DWORD share,
                            win::DWORD disposition) {
  PathParent at;
  if (!OpenPathParent(path, false, &at)) return FileHandle();
  // Anything but a regular file is refused before it is opened: a FIFO would
  // hold the writer until someone reads it.
  struct stat st {};
  if (::fstatat(at.folder.get(), at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(st.st_mode)) {
    SetLastError(win::ERROR_ACCESS_DENIED);
    return FileHandle();
  }
  // Non-blocking, and checked again once open, for what may have been put
  // there in the meantime.
  FileHandle file(::openat(at.folder.get(), at.name.c_str(),
                           OpenFlags(access, disposition) | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (!file.valid()) {
    if (errno == ELOOP || errno == ENXIO) {
      SetLastError(win::ERROR_ACCESS_DENIED);
      return FileHandle();
    }
    return OpenFailed(errno, disposition);
  }
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastError(win::ERROR_ACCESS_DENIED);
    return FileHandle();
  }
  ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  return FinishOpen(std::move(file), access, share, disposition);
}

long long ReadFile(const FileHandle& file, void* buffer, std::size_t count) {
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, count);
    if (n >= 0) return n;
    if (errno != EINTR) {
      SetLastErrorFromErrno(errno);
      return -1;
    }
  }
}

bool WriteFile(const FileHandle& file, const void* data, std::size_t count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t n = ::write(file.get(), p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno(errno);
      return false;
    }
    p += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SeekFile(const FileHandle& file, std::uint64_t offset) {
  if (::lseek(file.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

bool SeekToEnd(const FileHandle& file) {
  if (::lseek(file.get(), 0, SEEK_END) < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

long long FileSize(const FileHandle& file) {
  struct stat st {};
  if (fstat(file.get(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return -1;
  }
  return st.st_size;
}

bool SyncFile(const FileHandle& file) {
  if (fsync(file.get()) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

bool SyncPath(const std::string& path) {
  const FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return SyncFile(file);
}

namespace {

// Walks the temporary names of folder and prefix until make(path) takes one
// (0) or fails with anything but EEXIST (that errno).
template <typename Make>
std::string FirstFreeTempName(const std::string& folder, const std::string& prefix, Make make) {
  static thread_local std::mt19937 random(std::random_device{}());
  const std::string stem = folder + "/" + prefix.substr(0, 3);
  // Four hexadecimal digits give 65,535 names; start anywhere and walk on, as
  // a full folder must fail rather than loop.
  const unsigned start = random() % 0xFFFF + 1;
  for (unsigned i = 0; i < 0xFFFF; ++i) {
    const unsigned unique = (start + i - 1) % 0xFFFF + 1;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", unique);
    const std::string path = stem + hex + ".tmp";
    const int error = make(path);
    if (error == 0) return path;
    if (error != EEXIST) {
      SetLastError(error == ENOENT ? win::ERROR_DIRECTORY : ErrnoToWin32(error));
      return std::string();
    }
  }
  SetLastError(win::ERROR_FILE_EXISTS);
  return std::string();
}

}  // namespace

std::string CreateTempFileName(const std::string& folder, const std::string& prefix) {
  return FirstFreeTempName(folder, prefix, [](const std::string& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
  });
}

std::string LinkTempFileName(int file, const std::string& folder, const std::string& prefix) {
  const std::string self = "/proc/self/fd/" + std::to_string(file);
  return FirstFreeTempName(folder, prefix, [&](const std::string& path) {
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  });
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& path) {
  if (IsFolder(path)) {
    SetLastError(win::ERROR_ACCESS_DENIED);
    return false;
  }
  // A file held open through this layer cannot be deleted, as on Windows: the
  // holder's lock must be free. The lock is kept until the name is gone.
  FileHandle probe(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (probe.valid() && flock(probe.get(), LOCK_EX | LOCK_NB) != 0) {
    SetLastError(win::ERROR_SHARING_VIOLATION);
    return false;
  }
  if (::unlink(path.c_str()) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

namespace {

// Who may read and write a file: its group, its mode and its access ACL
// (empty: none beyond the mode).
struct FileAccess {
  gid_t group = static_cast<gid_t>(-1);
  mode_t mode = 0;
  std::string acl;
};

constexpr const char* kAccessAcl = "system.posix_acl_access";

bool AccessOf(int fd, FileAccess* access) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  access->group = st.st_gid;
  access->mode = st.st_mode & 07777;
  access->acl.resize(256);
  ssize_t size;
  while ((size = ::fgetxattr(fd, kAccessAcl, access->acl.data(), access->acl.size())) < 0 &&
         errno == ERANGE) {
    access->acl.resize(access->acl.size() * 2);
  }
  access->acl.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  return true;
}

// What a file written at name in the folder ends up with: the replaced
// file's access, as a copy over it keeps that file; else a new file's,
// which the kernel gives a nameless file made in the folder: the group of a
// set-group-id folder, the mode and ACL of a default ACL or else of the
// umask. Where the folder cannot hold a nameless file, a new file's mode
// under the umask, in a set-group-id folder with its group.
FileAccess WrittenFileAccess(int folder, const std::string& name, const struct stat* replaced) {
  FileAccess access;
  if (replaced != nullptr) {
    const FileHandle old(
        ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!old.valid() || !AccessOf(old.get(), &access)) {
      access.group = replaced->st_gid;
      access.mode = replaced->st_mode & 07777;
    }
    return access;
  }
  const FileHandle probe(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (probe.valid() && AccessOf(probe.get(), &access)) return access;
  struct stat st {};
  if (::fstat(folder, &st) == 0 && (st.st_mode & S_ISGID) != 0) access.group = st.st_gid;
  access.mode = NewFileMode();
  access.acl.clear();
  return access;
}

// Gives the file the access. The group first: a change of group clears the
// set-id bits that the mode then sets. A file system that keeps no modes or
// ACLs refuses, and an account that may not give the group keeps its own;
// the file is there all the same.
void GiveAccess(int fd, const FileAccess& access) {
  if (access.group != static_cast<gid_t>(-1)) ::fchown(fd, static_cast<uid_t>(-1), access.group);
  if (access.acl.empty() ||
      ::fsetxattr(fd, kAccessAcl, access.acl.data(), access.acl.size(), 0) != 0) {
    ::fremovexattr(fd, kAccessAcl);
  }
  ::fchmod(fd, access.mode);
}

}  // namespace

bool MoveFileNoFollow(const std::string& from, const std::string& to) {
  PathParent at;
  if (!OpenPathParent(to, false, &at)) return false;
  struct stat replaced {};
  const bool replaces =
      ::fstatat(at.folder.get(), at.name.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0;
  if (replaces && (!S_ISREG(replaced.st_mode) || IsReadOnly(replaced))) {
    SetLastError(win::ERROR_ACCESS_DENIED);
    return false;
  }
  // The access is given before the move, so the output never shows under
  // its name with the spool file's own, and through the file's descriptor,
  // so it reaches that file whatever the names lead to. (Where the move then
  // fails, the spool file keeps it: its folder is the service's alone.)
  const FileHandle moved(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!moved.valid()) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  GiveAccess(moved.get(),
             WrittenFileAccess(at.folder.get(), at.name, replaces ? &replaced : nullptr));
  if (::renameat(AT_FDCWD, from.c_str(), at.folder.get(), at.name.c_str()) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

bool CreateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

win::DWORD ReplaceFileContents(const std::string& path, std::string_view bytes,
                               const std::function<bool(int fd)>& give_access) {
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  FileHandle file(
      open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file.valid()) return SetLastErrorFromErrno(errno);
  if (!give_access(file.get()) || !WriteFile(file, bytes.data(), bytes.size())) {
    const win::DWORD error = GetLastError();
    unlink(temp.c_str());
    return error;
  }
  file.Close();
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const win::DWORD error = SetLastErrorFromErrno(errno);
    unlink(temp.c_str());
    return error;
  }
  return win::ERROR_SUCCESS;
}

win::DWORD ReplaceFileContents(const std::string& path, std::string_view bytes, unsigned mode) {
  return ReplaceFileContents(path, bytes, [mode](int fd) {
    if (::fchmod(fd, mode) == 0) return true;
    SetLastErrorFromErrno(errno);
    return false;
  });
}

namespace {

// Large pieces: a job's bytes move at disk speed.
constexpr std::size_t kCopyBlock = 1 << 20;

using OpenFunction = FileHandle (*)(const std::string&, win::DWORD, win::DWORD, win::DWORD);

// Copies source over the target, which open_target opens.
win::DWORD CopyInto(const std::string& source, const std::string& target, bool flush,
                    OpenFunction open_target) {
  const FileHandle in =
      OpenFile(source, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
  if (!in.valid()) return GetLastError();
  const FileHandle out = open_target(target, win::GENERIC_WRITE, 0, win::CREATE_ALWAYS);
  if (!out.valid()) return GetLastError();
  return CopyFileBytes(in, out, flush);
}

}  // namespace

win::DWORD CopyFileData(const std::string& source, const std::string& target, bool flush) {
  return CopyInto(source, target, flush, &OpenFile);
}

win::DWORD CopyFileDataNoFollow(const std::string& source, const std::string& target, bool flush) {
  return CopyInto(source, target, flush, &OpenFileNoFollow);
}

win::DWORD CopyFileBytes(const FileHandle& in, const FileHandle& out, bool flush) {
  // The kernel copies without a round trip through user space where it can.
  for (;;) {
    const ssize_t copied = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, kCopyBlock, 0);
    if (copied == 0) break;
    if (copied < 0) {
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
      return SetLastErrorFromErrno(errno);
    }
  }
  // Whatever the kernel did not copy (a file system without copy_file_range)
  // goes through a buffer, from the offsets reached so far.
  std::vector<char> buffer;
  for (;;) {
    if (buffer.empty()) buffer.resize(kCopyBlock);
    const long long got = ReadFile(in, buffer.data(), buffer.size());
    if (got < 0) return GetLastError();
    if (got == 0) break;
    if (!WriteFile(out, buffer.data(), static_cast<std::size_t>(got))) {
      return GetLastError();
    }
  }
  if (flush && !SyncFile(out)) return GetLastError();
  return win::ERROR_SUCCESS;
}

}  // namespace platform
