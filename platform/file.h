// Files as the system opens them: with Windows' access, sharing and creation
// rules where they change what callers see.
//
// Sharing: a file opened without sharing (share mode 0) is held under an
// exclusive lock; any other open of it through this layer, in this process or
// another, fails with ERROR_SHARING_VIOLATION (32) while it is held. Opens
// that share take a shared lock, so they exclude only unshared opens. The
// listener and the service thread rely on this to hand job files over.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/winerror.h"

namespace win {

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

}  // namespace win

namespace platform {

// An open file descriptor; closed when the holder ends. -1 when empty.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : fd_(other.Release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release();
  void Close();

 private:
  int fd_ = -1;
};

// Opens or creates a file (UTF-8 path) with Windows' access mask, share mode
// and creation disposition. On failure the handle is empty and the last error
// holds the Windows number (2, 3, 5, 32, 80, 183 ...). A folder cannot be
// opened as a file (ERROR_ACCESS_DENIED). New files get mode 0666 less the
// umask.
//
// Read-only files: a regular file without any write permission bit is what
// a file with Windows' read-only attribute is. Opening it for writing fails
// with ERROR_ACCESS_DENIED whoever asks, root included, and so does
// MoveFileNoFollow onto it; it stays as it was.
FileHandle OpenFile(const std::string& path, win::DWORD access, win::DWORD share,
                    win::DWORD disposition);

// What OpenFile does once a file is open, for files opened another way
// (relative to a folder, without following a link): a folder, or a
// read-only file opened for writing, is refused with ERROR_ACCESS_DENIED;
// the sharing lock is taken; CREATE_ALWAYS and TRUNCATE_EXISTING empty the
// file. Empty on failure, with the last error set.
FileHandle FinishOpenFile(FileHandle file, win::DWORD access, win::DWORD share,
                          win::DWORD disposition);

// Whether a file is read-only: a regular file without any write permission
// bit, as a file with Windows' read-only attribute.
bool IsReadOnlyFile(const struct stat& st);

// Reads up to count bytes at the current offset; -1 on failure (last error set).
long long ReadFile(const FileHandle& file, void* buffer, std::size_t count);
// Writes all count bytes; false on failure (last error set).
[[nodiscard]] bool WriteFile(const FileHandle& file, const void* data, std::size_t count);
// Moves the file offset to an absolute position; false on failure.
[[nodiscard]] bool SeekFile(const FileHandle& file, std::uint64_t offset);
[[nodiscard]] bool SeekToEnd(const FileHandle& file);
// The file's size; -1 on failure.
long long FileSize(const FileHandle& file);
// Flushes the file's data to its disk.
[[nodiscard]] bool SyncFile(const FileHandle& file);
// Flushes a file's data, or a folder's entries, to its disk by path; false
// with the last error set.
[[nodiscard]] bool SyncPath(const std::string& path);

// Creates a new empty file in folder named prefix (at most its first three
// characters) + up to four hexadecimal digits + ".tmp", as Windows' temporary
// file names are, and returns its path; empty on failure (last error set).
std::string CreateTempFileName(const std::string& folder, const std::string& prefix);
// Gives the open file a new name of that form in folder (a hard link made
// as NewFile publishes, so folder must be on the file's file system) and
// returns its path; empty on failure (last error set).
std::string LinkTempFileName(int file, const std::string& folder, const std::string& prefix);

// The path that reaches an open file through its descriptor (O_PATH will
// do): "/proc/self/fd/<fd>". Through it a file without a name can be
// linked, and an O_PATH descriptor's file read from.
std::string DescriptorPath(int fd);

// Whether a path exists and is no folder / is a folder.
bool IsFile(const std::string& path);
bool IsFolder(const std::string& path);

// Deletes a file; false with the last error set on failure
// (ERROR_SHARING_VIOLATION while it is held open without sharing).
[[nodiscard]] bool DeleteFile(const std::string& path);
// Copies every byte of source over target (created or truncated, keeping a
// replaced file's mode); with flush the target's data reaches the disk
// before the call returns. ERROR_SUCCESS or the Windows number.
[[nodiscard]] win::DWORD CopyFileData(const std::string& source, const std::string& target,
                                      bool flush);
// The same into the file open_target opens (null, with the last error set,
// when it cannot). The target is opened only once the source is, so a
// source that cannot be read leaves it untouched.
[[nodiscard]] win::DWORD CopyFileData(const std::string& source,
                                      const std::function<const FileHandle*()>& open_target,
                                      bool flush);
// Copies the rest of in, from its offset, to out at its offset; flush as
// above. ERROR_SUCCESS or the Windows number.
[[nodiscard]] win::DWORD CopyFileBytes(const FileHandle& in, const FileHandle& out, bool flush);

// Creates one folder with mode less the umask; false with the last error set
// (183 when it exists).
[[nodiscard]] bool CreateFolder(const std::string& path, mode_t mode = 0777);

// Gives a file another path on its file system. With replace it goes over
// whatever has that path; without, it fails with ERROR_ALREADY_EXISTS where
// something has it, checked and renamed in one step, so nothing that appears
// there meanwhile is lost. False with the last error set:
// ERROR_NOT_SAME_DEVICE when the paths lie on different file systems. A file
// held open without sharing is renamed all the same.
[[nodiscard]] bool RenameFile(const std::string& from, const std::string& to, bool replace);

// A file that others find under its name only once its maker has made it
// ready: given its access (and its contents, where the maker wants).
//
// It is made unnamed in its folder (O_TMPFILE) where the file system can,
// and otherwise under a private name beside its own: a random name made
// exclusively, so nobody else's file is ever taken for it. Publish then gives
// it its name without replacing anything there (linkat, or renameat2 with
// RENAME_NOREPLACE); Replace puts it over whatever has the name. A private
// name that was never published is removed when the holder ends. Either way
// no one who opens the name sees the file before it is ready: a file made
// with mode 0600 and given a group's access before Publish is never its
// maker's alone under its name, whether or not the file system can make
// unnamed files.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Makes a regular file, open for reading and writing, with mode less the
  // umask, in the folder (a descriptor of it; O_PATH will do), to be named
  // name. False with errno set.
  [[nodiscard]] bool MakeFile(int folder, const std::string& name, mode_t mode);
  // The same in path's folder, to be named path.
  [[nodiscard]] bool MakeFile(const std::string& path, mode_t mode);
  // Makes a FIFO for path, open for reading and writing without blocking
  // (so writes never wait for a reader). A FIFO is never unnamed: it is
  // made under a private name.
  [[nodiscard]] bool MakeFifo(const std::string& path, mode_t mode);
  // Takes a file already open (a copy of its descriptor), made elsewhere,
  // to be named path too: Publish gives it that name beside those it has.
  // False with errno set.
  [[nodiscard]] bool Adopt(int file, const std::string& path);

  int fd() const { return file_.get(); }
  const FileHandle& file() const { return file_; }
  // Hands the open file over; what becomes of the name stays the holder's.
  FileHandle ReleaseFile() { return std::move(file_); }

  // Gives the file its name, unless something already has it: false with
  // errno EEXIST then, and the file stays unpublished. False with errno set
  // on any other failure.
  [[nodiscard]] bool Publish();
  // Gives the file its name, replacing whatever has it. False with errno.
  [[nodiscard]] bool Replace();

 private:
  enum class Unnamed { kMade, kNotHere, kFailed };
  // kNotHere where the file system (or the test seam) wants the private
  // name instead; kFailed (errno set) for what that way would meet too.
  Unnamed MakeUnnamed(mode_t mode);
  [[nodiscard]] bool MakePrivate(mode_t mode, bool fifo);
  [[nodiscard]] bool TakePrivateName(const std::function<int(const std::string&)>& make);
  void RemovePrivateName();

  FileHandle folder_;
  std::string name_;
  std::string private_name_;  // empty: unnamed, or published
  FileHandle file_;
  bool unnamed_ = false;
};

// For tests: whether NewFile may make unnamed files. False makes every new
// file take the private-name way that file systems without O_TMPFILE take.
void SetUnnamedFilesForTesting(bool allowed);

// Writes bytes as the whole new contents of path: into a NewFile beside it,
// which is given its access and then put over path, so a reader sees the
// old contents or the new, never a part, and never under a wider mode.
// give_access sets the new file's mode (and group) through its
// descriptor; its false fails the write with the last error it set.
// ERROR_SUCCESS or the Windows number.
[[nodiscard]] win::DWORD ReplaceFileContents(const std::string& path, std::string_view bytes,
                                             const std::function<bool(int fd)>& give_access);
// The same with `mode` for the file, whatever the umask.
[[nodiscard]] win::DWORD ReplaceFileContents(const std::string& path, std::string_view bytes,
                                             unsigned mode);

}  // namespace platform
