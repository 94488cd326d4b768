// Files as the system opens them: with Windows' access, sharing and creation
// rules where they change what callers see.
//
// Sharing: a file opened without sharing (share mode 0) is held under an
// exclusive lock; any other open of it through this layer, in this process or
// another, fails with ERROR_SHARING_VIOLATION (32) while it is held. Opens
// that share take a shared lock, so they exclude only unshared opens. The
// listener and the service thread rely on this to hand job files over.
#pragma once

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

// Outputs at paths others may write in (Write File's): as OpenFile, but the
// path is walked without following a link anyone else could have planted
// (path_walk.h), and its last component is never followed. A link there, or
// anything but a regular file (a FIFO, a folder, a device), is refused with
// ERROR_ACCESS_DENIED, without being opened.
FileHandle OpenFileNoFollow(const std::string& path, win::DWORD access, win::DWORD share,
                            win::DWORD disposition);

// Reads up to count bytes at the current offset; -1 on failure (last error set).
long long ReadFile(const FileHandle& file, void* buffer, std::size_t count);
// Writes all count bytes; false on failure (last error set).
bool WriteFile(const FileHandle& file, const void* data, std::size_t count);
// Moves the file offset to an absolute position; false on failure.
bool SeekFile(const FileHandle& file, std::uint64_t offset);
bool SeekToEnd(const FileHandle& file);
// The file's size; -1 on failure.
long long FileSize(const FileHandle& file);
// Flushes the file's data to its disk.
bool SyncFile(const FileHandle& file);
// Flushes a file's data, or a folder's entries, to its disk by path; false
// with the last error set.
bool SyncPath(const std::string& path);

// Creates a new empty file in folder named prefix (at most its first three
// characters) + up to four hexadecimal digits + ".tmp", as Windows' temporary
// file names are, and returns its path; empty on failure (last error set).
std::string CreateTempFileName(const std::string& folder, const std::string& prefix);
// Gives the open file a new name of that form in folder (a hard link, so
// folder must be on the file's file system) and returns its path; empty on
// failure (last error set).
std::string LinkTempFileName(int file, const std::string& folder, const std::string& prefix);

// Whether a path exists and is no folder / is a folder.
bool IsFile(const std::string& path);
bool IsFolder(const std::string& path);

// Deletes a file; false with the last error set on failure
// (ERROR_SHARING_VIOLATION while it is held open without sharing).
bool DeleteFile(const std::string& path);
// Renames a file onto an output path, reached as OpenFileNoFollow reaches
// it, replacing a file there; false with the last error set
// (ERROR_NOT_SAME_DEVICE across file systems). A link, a non-regular file or
// a read-only file there is refused with ERROR_ACCESS_DENIED (a link planted
// after the check is replaced, never followed). The moved file gets the
// access a file written there would have, rather than carrying its own
// along: the replaced file's group, mode and ACL, or a new file's (the group
// of a set-group-id folder; the mode and ACL of the folder's default ACL,
// or else the mode under the umask).
bool MoveFileNoFollow(const std::string& from, const std::string& to);

// Copies every byte of source over target (created or truncated, keeping a
// replaced file's mode); with flush the target's data reaches the disk
// before the call returns. ERROR_SUCCESS or the Windows number.
win::DWORD CopyFileData(const std::string& source, const std::string& target, bool flush);
// CopyFileData onto a target opened with OpenFileNoFollow.
win::DWORD CopyFileDataNoFollow(const std::string& source, const std::string& target, bool flush);
// Copies the rest of in, from its offset, to out at its offset; flush as
// above. ERROR_SUCCESS or the Windows number.
win::DWORD CopyFileBytes(const FileHandle& in, const FileHandle& out, bool flush);

// Creates one folder; false with the last error set (183 when it exists).
bool CreateFolder(const std::string& path);

// Writes bytes as the whole new contents of path: into a temporary file
// beside it, which is given its access and then renamed over path, so a
// reader sees the old contents or the new, never a part, and never under a
// wider mode. give_access sets the new file's mode (and group) through its
// descriptor; its false fails the write with the last error it set.
// ERROR_SUCCESS or the Windows number.
win::DWORD ReplaceFileContents(const std::string& path, std::string_view bytes,
                               const std::function<bool(int fd)>& give_access);
// The same with `mode` for the file, whatever the umask.
win::DWORD ReplaceFileContents(const std::string& path, std::string_view bytes, unsigned mode);

}  // namespace platform
