/*
 * Wraps POSIX file calls in Windows-shaped operations: opening with an access, share mode and
 * disposition, reading, writing, seeking, copying, renaming and deleting, each setting the
 * thread's last error on failure. Sharing is emulated with a non-blocking flock on the opened
 * descriptor, taken by FinishOpenFile before any truncation; DeleteFile probes the same lock.
 * NewFile builds a file that nobody can see yet, either unnamed through O_TMPFILE or under a
 * random hidden name, then publishes it without replacing anything or renames it over an existing
 * file in one step. ReplaceFileContents and LinkTempFileName are built on NewFile. Copies try
 * copy_file_range first and finish through a buffer.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace platform {

FileHandle::~FileHandle() { Close(); }

// Closes the current descriptor before taking the other's; the self check keeps x = std::move(x)
// from closing the descriptor it would then keep.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

// Hands the descriptor to the caller and leaves -1 behind, so neither Close nor the destructor
// touches it afterwards.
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

// Read and write give O_RDWR, write alone O_WRONLY, anything else, neither included, O_RDONLY.
// Creating dispositions add O_CREAT, CREATE_NEW also O_EXCL; OPEN_EXISTING and TRUNCATE_EXISTING
// add nothing, so a missing file fails with ENOENT. O_TRUNC is never set.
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

FileHandle OpenFailed(int error, win::DWORD disposition) {
  // EEXIST comes from CREATE_NEW and becomes ERROR_FILE_EXISTS. ENOENT on a disposition that would
  // create the file means a folder on the way is missing, so ERROR_PATH_NOT_FOUND; with
  // OPEN_EXISTING or TRUNCATE_EXISTING it stays ERROR_FILE_NOT_FOUND.
  SetLastError(error == EEXIST ? win::ERROR_FILE_EXISTS
               : (error == ENOENT && disposition != win::OPEN_EXISTING &&
                  disposition != win::TRUNCATE_EXISTING)
                   ? win::ERROR_PATH_NOT_FOUND
                   : ErrnoToWin32(error));
  return FileHandle();
}

}  // namespace

FileHandle OpenFile(const std::string& path, win::DWORD access, win::DWORD share,
                    win::DWORD disposition) {
  FileHandle file(::open(path.c_str(), OpenFlags(access, disposition), 0666));
  if (!file.valid()) return OpenFailed(errno, disposition);
  return FinishOpenFile(std::move(file), access, share, disposition);
}

// A regular file with no write bit for owner, group or others; folders and other kinds never count
// as read-only.
bool IsReadOnlyFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

FileHandle FinishOpenFile(FileHandle file, win::DWORD access, win::DWORD share,
                          win::DWORD disposition) {
  struct stat st {};
  // If fstat itself fails, these checks are skipped and the lock step decides.
  if (fstat(file.get(), &st) == 0 && (S_ISDIR(st.st_mode) ||
                                      ((access & win::GENERIC_WRITE) != 0 && IsReadOnlyFile(st)))) {
    SetLastError(win::ERROR_ACCESS_DENIED);
    return FileHandle();
  }
  // Share mode 0 asks for an exclusive lock, any other a shared one; shared locks coexist, an
  // exclusive one conflicts with all others. LOCK_NB makes a conflict fail at once as
  // ERROR_SHARING_VIOLATION instead of waiting. The lock lasts until the descriptor is closed.
  const int lock = (share == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB;
  if (flock(file.get(), lock) != 0) {
    SetLastError(errno == EWOULDBLOCK ? win::ERROR_SHARING_VIOLATION : ErrnoToWin32(errno));
    // Returning drops file, which closes the descriptor just opened.
    return FileHandle();
  }
  // An empty file is left alone: on ext4 a truncation marks the file to be
  // flushed when it is closed, which for a large spool file just written
  // means a stall of its whole size, and a commit of the journal then waits
  // for those blocks as well.
  if (Truncates(disposition) &&
      (fstat(file.get(), &st) != 0 || (st.st_size > 0 && ftruncate(file.get(), 0) != 0))) {
    // fstat runs again because st may be stale or unset; a size of 0 skips ftruncate.
    SetLastErrorFromErrno(errno);
    return FileHandle();
  }
  return file;
}

// Returns the bytes read, 0 at end of file, or -1 with the last error set; a short count is
// returned as it is.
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

// Loops because write may take fewer bytes than asked, advancing by what it took; a count of 0
// returns true without a call.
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

// A read-only descriptor is enough for fsync; the handle closes it on return.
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
  // One generator per thread, seeded once, so threads need no lock.
  static thread_local std::mt19937 random(std::random_device{}());
  // Only the prefix's first three characters are used, fewer if it is shorter.
  const std::string stem = folder + "/" + prefix.substr(0, 3);
  // Four hexadecimal digits give 65,535 names; start anywhere and walk on, as
  // a full folder must fail rather than loop.
  const unsigned start = random() % 0xFFFF + 1;
  // unique visits 1 to 65535 once each, wrapping: with start 65535, i 0 gives 65535 and i 1 gives
  // 1. So 0 is never used and every name is tried before giving up.
  for (unsigned i = 0; i < 0xFFFF; ++i) {
    const unsigned unique = (start + i - 1) % 0xFFFF + 1;
    char hex[8];
    // Uppercase hex without padding: prefix "tmp" and unique 0x2A give folder/tmp2A.tmp.
    std::snprintf(hex, sizeof hex, "%X", unique);
    const std::string path = stem + hex + ".tmp";
    const int error = make(path);
    if (error == 0) return path;
    if (error != EEXIST) {
      // ENOENT here means the folder itself is missing.
      SetLastError(error == ENOENT ? win::ERROR_DIRECTORY : ErrnoToWin32(error));
      return std::string();
    }
  }
  SetLastError(win::ERROR_FILE_EXISTS);
  return std::string();
}

}  // namespace

// Creates an empty 0600 file under the first free name and closes it, so the name stays reserved;
// O_EXCL turns a taken name into EEXIST, which moves the walk on.
std::string CreateTempFileName(const std::string& folder, const std::string& prefix) {
  return FirstFreeTempName(folder, prefix, [](const std::string& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
  });
}

// Adopt duplicates the descriptor and Publish links it without replacing, so a taken name fails
// with EEXIST and the next is tried; each attempt's NewFile is dropped, leaving the caller's
// descriptor open.
std::string LinkTempFileName(int file, const std::string& folder, const std::string& prefix) {
  return FirstFreeTempName(folder, prefix, [file](const std::string& path) {
    NewFile named;
    return named.Adopt(file, path) && named.Publish() ? 0 : errno;
  });
}

// Linux shows each open descriptor as this path; linkat through it names a file that has no name.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// stat follows symbolic links; anything existing that is not a folder, a FIFO included, counts.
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
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer. If the probe cannot open
  // the file, the lock check is skipped and unlink decides. The probe and its lock last until
  // return.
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

bool CreateFolder(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

bool RenameFile(const std::string& from, const std::string& to, bool replace) {
  // Without replace, an existing target fails with EEXIST, becoming ERROR_ALREADY_EXISTS.
  const int result =
      replace ? ::rename(from.c_str(), to.c_str())
              : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (result != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

namespace {

// Tests turn this off to force the private-name path in MakeUnnamed.
std::atomic<bool> g_unnamed_files{true};

// Whether the file just made unnamed can be given a name: linkat reaches
// it through /proc, which a machine without it lacks.
bool CanLinkUnnamed(int fd) { return ::access(DescriptorPath(fd).c_str(), F_OK) == 0; }

// The folder of path (an O_PATH descriptor) and, in *name, what follows
// its last "/".
FileHandle OpenFolderOf(const std::string& path, std::string* name) {
  // "a/b" gives folder "a", name "b"; "/x" gives "/" and "x"; "x" (npos + 1 wraps to 0) gives "."
  // and "x". A trailing slash leaves an empty name.
  const std::size_t slash = path.rfind('/');
  *name = path.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  return FileHandle(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// A name no one else would choose: hidden, and random enough that a name
// someone else put there first is merely skipped.
std::string RandomPrivateName() {
  // 48 random bits as 12 hex digits, e.g. .kt-00000000002a.new.
  static thread_local std::mt19937_64 random(std::random_device{}());
  char name[32];
  std::snprintf(name, sizeof name, ".kt-%012llx.new",
                static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
  return name;
}

}  // namespace

void SetUnnamedFilesForTesting(bool allowed) { g_unnamed_files = allowed; }

// Removes a private name still held, so a file never published leaves nothing behind.
NewFile::~NewFile() { RemovePrivateName(); }

// private_name_ is exchanged so the source is certainly empty and its destructor cannot unlink the
// name now owned here.
NewFile::NewFile(NewFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      private_name_(std::exchange(other.private_name_, std::string())),
      file_(std::move(other.file_)),
      unnamed_(other.unnamed_) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    // Frees this object's own private name first; otherwise it would stay on disk with nobody to
    // remove it.
    RemovePrivateName();
    folder_ = std::move(other.folder_);
    name_ = std::move(other.name_);
    private_name_ = std::exchange(other.private_name_, std::string());
    file_ = std::move(other.file_);
    unnamed_ = other.unnamed_;
  }
  return *this;
}

void NewFile::RemovePrivateName() {
  // Errors are ignored; the name is forgotten either way.
  if (!private_name_.empty() && folder_.valid()) ::unlinkat(folder_.get(), private_name_.c_str(), 0);
  private_name_.clear();
}

bool NewFile::MakeFile(int folder, const std::string& name, mode_t mode) {
  // A duplicate, so this object owns its copy and the caller may close theirs.
  folder_ = FileHandle(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!folder_.valid()) return false;
  name_ = name;
  // kNotHere means the system cannot make unnamed files, and only then is a private name tried;
  // kFailed is a real error.
  switch (MakeUnnamed(mode)) {
    case Unnamed::kMade: return true;
    case Unnamed::kFailed: return false;
    case Unnamed::kNotHere: break;
  }
  return MakePrivate(mode, false);
}

bool NewFile::MakeFile(const std::string& path, mode_t mode) {
  std::string name;
  const FileHandle folder = OpenFolderOf(path, &name);
  return folder.valid() && MakeFile(folder.get(), name, mode);
}

bool NewFile::MakeFifo(const std::string& path, mode_t mode) {
  folder_ = OpenFolderOf(path, &name_);
  return folder_.valid() && MakePrivate(mode, true);
}

bool NewFile::Adopt(int file, const std::string& path) {
  folder_ = OpenFolderOf(path, &name_);
  // Duplicated so the caller keeps its own descriptor.
  file_ = FileHandle(::fcntl(file, F_DUPFD_CLOEXEC, 0));
  unnamed_ = true;  // named the way an unnamed file is: through its descriptor
  return folder_.valid() && file_.valid();
}

NewFile::Unnamed NewFile::MakeUnnamed(mode_t mode) {
  if (!g_unnamed_files) return Unnamed::kNotHere;
  file_ = FileHandle(::openat(folder_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
  if (!file_.valid()) {
    // These errors mean the kernel or file system lacks O_TMPFILE, so the caller falls back;
    // others, such as EACCES, are failures.
    return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? Unnamed::kNotHere
                                                                     : Unnamed::kFailed;
  }
  // Without /proc the file could never be named, so it is closed and the private path used.
  if (!CanLinkUnnamed(file_.get())) {
    file_.Close();
    return Unnamed::kNotHere;
  }
  unnamed_ = true;
  return Unnamed::kMade;
}

bool NewFile::MakePrivate(mode_t mode, bool fifo) {
  unnamed_ = false;
  const int folder = folder_.get();
  if (!TakePrivateName([&](const std::string& name) {
        if (fifo) return ::mkfifoat(folder, name.c_str(), mode) == 0 ? 0 : errno;
        const int fd = ::openat(folder, name.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) return errno;
        file_ = FileHandle(fd);
        return 0;
      })) {
    return false;
  }
  if (fifo) {
    // mkfifoat only created the FIFO; O_NONBLOCK keeps later reads and writes from blocking.
    file_ = FileHandle(::openat(folder, private_name_.c_str(),
                                O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  }
  return file_.valid();
}

// Puts make(name) to private names until one is free; errno as make's.
bool NewFile::TakePrivateName(const std::function<int(const std::string&)>& make) {
  // errno is set on failure so callers can map it with SetLastErrorFromErrno.
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string name = RandomPrivateName();
    const int error = make(name);
    if (error == 0) {
      private_name_ = std::move(name);
      return true;
    }
    if (error != EEXIST) {
      errno = error;
      return false;
    }
  }
  errno = EEXIST;
  return false;
}

// Never replaces an existing target: the link fails with EEXIST, and the rename uses
// RENAME_NOREPLACE. On success private_name_ is cleared so the destructor spares the published
// file; on failure it is kept for the destructor to remove.
bool NewFile::Publish() {
  const int folder = folder_.get();
  if (unnamed_) {
    // AT_SYMLINK_FOLLOW links the open file the /proc entry points at, not the entry itself.
    return ::linkat(AT_FDCWD, DescriptorPath(file_.get()).c_str(), folder, name_.c_str(),
                    AT_SYMLINK_FOLLOW) == 0;
  }
  if (::renameat2(folder, private_name_.c_str(), folder, name_.c_str(), RENAME_NOREPLACE) != 0) {
    // A file system without the flag still links without replacing.
    if (errno != EINVAL ||
        ::linkat(folder, private_name_.c_str(), folder, name_.c_str(), 0) != 0) {
      return false;
    }
    // After the link the file has both names; this leaves only the target.
    RemovePrivateName();
  }
  private_name_.clear();
  return true;
}

// One rename replaces the target, so readers see old or new contents, never a partial file. An
// unnamed file first needs a private name as rename's source; on failure that name stays for the
// destructor.
bool NewFile::Replace() {
  const int folder = folder_.get();
  if (unnamed_ && !TakePrivateName([&](const std::string& name) {
        return ::linkat(AT_FDCWD, DescriptorPath(file_.get()).c_str(), folder, name.c_str(),
                        AT_SYMLINK_FOLLOW) == 0
                   ? 0
                   : errno;
      })) {
    return false;
  }
  unnamed_ = false;
  if (::renameat(folder, private_name_.c_str(), folder, name_.c_str()) != 0) return false;
  private_name_.clear();
  return true;
}

// Creates the file hidden with mode 0600, lets give_access set permissions on the descriptor,
// writes, then renames over path, so the name never shows unfinished contents. give_access must
// set the last error when it returns false.
win::DWORD ReplaceFileContents(const std::string& path, std::string_view bytes,
                               const std::function<bool(int fd)>& give_access) {
  NewFile file;
  if (!file.MakeFile(path, 0600)) return SetLastErrorFromErrno(errno);
  if (!give_access(file.fd()) || !WriteFile(file.file(), bytes.data(), bytes.size())) {
    return GetLastError();
  }
  if (!file.Replace()) return SetLastErrorFromErrno(errno);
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

}  // namespace

// The target opens only after the source, so a missing source leaves it untouched; share 0 locks
// it exclusively before emptying. out outlives the copy, keeping the returned pointer valid.
win::DWORD CopyFileData(const std::string& source, const std::string& target, bool flush) {
  FileHandle out;
  return CopyFileData(
      source,
      [&]() -> const FileHandle* {
        out = OpenFile(target, win::GENERIC_WRITE, 0, win::CREATE_ALWAYS);
        return out.valid() ? &out : nullptr;
      },
      flush);
}

win::DWORD CopyFileData(const std::string& source,
                        const std::function<const FileHandle*()>& open_target, bool flush) {
  const FileHandle in =
      OpenFile(source, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
  if (!in.valid()) return GetLastError();
  const FileHandle* out = open_target();
  // The callback must set the last error when it returns null.
  if (out == nullptr) return GetLastError();
  return CopyFileBytes(in, *out, flush);
}

win::DWORD CopyFileBytes(const FileHandle& in, const FileHandle& out, bool flush) {
  // The kernel copies without a round trip through user space where it can.
  for (;;) {
    // Null offsets make the kernel use and advance both descriptors' offsets; 0 means the source
    // is at its end.
    const ssize_t copied = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, kCopyBlock, 0);
    if (copied == 0) break;
    if (copied < 0) {
      // Any other error is a real failure and ends the copy.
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
  // With flush, fsync makes the copy durable before success is returned.
  if (flush && !SyncFile(out)) return GetLastError();
  return win::ERROR_SUCCESS;
}

}  // namespace platform
