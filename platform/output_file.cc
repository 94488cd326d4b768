#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/file_access.h"

namespace platform {
namespace {

// A name that changes under every look (another account swapping what is
// there as fast as it can) is given up after this many.
constexpr int kAttempts = 8;

bool Fail(win::DWORD error) {
  SetLastError(error);
  return false;
}

// What refuses an open of the last component: a link there (ELOOP) or a
// FIFO without a reader (ENXIO) is no file to write.
win::DWORD OpenError(int error) {
  return error == ELOOP || error == ENXIO ? win::ERROR_ACCESS_DENIED : ErrnoToWin32(error);
}

// The open file at name, refused unless it is a regular file. Non-blocking,
// so a FIFO put there after the caller looked never holds the open.
FileHandle OpenRegularAt(int folder, const std::string& name, int flags, struct stat* st) {
  FileHandle file(::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) {
    SetLastError(OpenError(errno));
    return file;
  }
  if (::fstat(file.get(), st) != 0 || !S_ISREG(st->st_mode)) {
    SetLastError(win::ERROR_ACCESS_DENIED);
    return FileHandle();
  }
  ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  return file;
}

// The access an output written at name takes: the file's there when it is
// trusted (judged on the file opened, which is the one read), else a new
// file's in the folder. The file is only looked at (O_PATH), never opened.
FileAccess OutputAccess(int folder, const std::string& name, const PathTrust& trust) {
  FileAccess access;
  const FileHandle old(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (old.valid() && ::fstat(old.get(), &st) == 0 && S_ISREG(st.st_mode) &&
      !IsUntrustedIn(folder, st, trust) && AccessOf(old.get(), &access)) {
    return access;
  }
  // Where not even a file to look at can be made, the output is no wider
  // than its owner's.
  if (!NewFileAccess(folder, &access)) access = FileAccess{static_cast<gid_t>(-1), 0600, {}};
  return access;
}

}  // namespace

FileHandle OpenFileNoFollow(const std::string& path, win::DWORD share, const PathTrust& trust) {
  PathParent at;
  if (!OpenPathParent(path, false, trust, &at)) return FileHandle();
  // Anything but a regular file is refused before it is opened.
  struct stat st {};
  if (::fstatat(at.folder.get(), at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(st.st_mode)) {
    SetLastError(win::ERROR_ACCESS_DENIED);
    return FileHandle();
  }
  FileHandle file = OpenRegularAt(at.folder.get(), at.name, O_RDONLY, &st);
  if (!file.valid()) return file;
  return FinishOpenFile(std::move(file), win::GENERIC_READ, share, win::OPEN_EXISTING);
}

bool OutputFile::Open(const std::string& path, OutputWrite how, win::DWORD share,
                      const PathTrust& trust) {
  if (!OpenPathParent(path, false, trust, &at_)) return false;
  const int folder = at_.folder.get();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    struct stat st {};
    if (::fstatat(folder, at_.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      bool retry = false;
      if (OpenExisting(st, how, share, trust, &retry)) return true;
      if (!retry) return false;
      continue;
    }
    if (errno != ENOENT) return Fail(ErrnoToWin32(errno));
    // The file is made exclusively, so a file that another put there
    // meanwhile is never opened in its place.
    FileHandle made(::openat(folder, at_.name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (made.valid()) {
      file_ = FinishOpenFile(std::move(made), win::GENERIC_WRITE, share, win::OPEN_ALWAYS);
      return file_.valid();
    }
    if (errno != EEXIST) return Fail(OpenError(errno));
  }
  return Fail(win::ERROR_ACCESS_DENIED);
}

bool OutputFile::OpenExisting(const struct stat& seen, OutputWrite how, win::DWORD share,
                              const PathTrust& trust, bool* retry) {
  const int folder = at_.folder.get();
  if (!S_ISREG(seen.st_mode) || IsReadOnlyFile(seen)) return Fail(win::ERROR_ACCESS_DENIED);
  const auto untrusted = [&] {
    return how == OutputWrite::kAppend ? Fail(win::ERROR_ACCESS_DENIED) : StartReplacement();
  };
  if (IsUntrustedIn(folder, seen, trust)) return untrusted();
  struct stat st {};
  FileHandle existing = OpenRegularAt(folder, at_.name, O_WRONLY, &st);
  if (!existing.valid()) {
    // A file that went away since it was looked at is looked for again.
    *retry = GetLastError() == win::ERROR_FILE_NOT_FOUND;
    return false;
  }
  // The file opened is judged again: the name may lead to another file by now.
  if (IsUntrustedIn(folder, st, trust)) return untrusted();
  file_ = FinishOpenFile(std::move(existing), win::GENERIC_WRITE, share,
                         how == OutputWrite::kReplace ? win::CREATE_ALWAYS : win::OPEN_ALWAYS);
  if (!file_.valid()) return false;
  ClearSpecialBits(file_.get());
  return true;
}

bool OutputFile::StartReplacement() {
  return replacement_.MakeFile(at_.folder.get(), at_.name, 0666) ||
         Fail(ErrnoToWin32(errno));
}

bool OutputFile::Commit() {
  return file_.valid() || replacement_.Replace() || Fail(ErrnoToWin32(errno));
}

FileHandle ClaimFileIn(const PathParent& at, const std::string& name) {
  for (int round = 0; round < 2; ++round) {
    FileHandle file(::openat(at.folder.get(), name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.valid()) return file;
    if (errno != EEXIST || ::unlinkat(at.folder.get(), name.c_str(), 0) != 0) break;
  }
  return FileHandle();
}

bool MoveFileNoFollow(const std::string& from, const std::string& to, const PathTrust& trust) {
  PathParent at;
  if (!OpenPathParent(to, false, trust, &at)) return false;
  struct stat replaced {};
  if (::fstatat(at.folder.get(), at.name.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
      (!S_ISREG(replaced.st_mode) || IsReadOnlyFile(replaced))) {
    return Fail(win::ERROR_ACCESS_DENIED);
  }
  // The access is given before the move, so the output never shows under
  // its name with the spool file's own, and through the file's descriptor,
  // so it reaches that file whatever the names lead to. (Where the move then
  // fails, the spool file keeps it: its folder is the service's alone.) A
  // file put at the name after its access was read is replaced all the
  // same, and lends nothing.
  const FileHandle moved(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!moved.valid()) return Fail(ErrnoToWin32(errno));
  GiveAccess(moved.get(), OutputAccess(at.folder.get(), at.name, trust));
  if (::renameat(AT_FDCWD, from.c_str(), at.folder.get(), at.name.c_str()) != 0) {
    return Fail(ErrnoToWin32(errno));
  }
  return true;
}

win::DWORD CopyFileDataNoFollow(const std::string& source, const std::string& target, bool flush,
                                const PathTrust& trust) {
  const FileHandle in =
      OpenFile(source, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
  if (!in.valid()) return GetLastError();
  OutputFile out;
  if (!out.Open(target, OutputWrite::kReplace, 0, trust)) return GetLastError();
  if (const win::DWORD error = CopyFileBytes(in, out.file(), flush); error != win::ERROR_SUCCESS) {
    return error;
  }
  return out.Commit() ? win::ERROR_SUCCESS : GetLastError();
}

}  // namespace platform
