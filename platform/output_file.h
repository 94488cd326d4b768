// Outputs: files written by root at paths an administrator chose, where
// other accounts may write too (Write File's targets, the Distiller's PDF
// and log, ports that are file paths).
//
// The path is reached as path_walk.h reaches it: no link another account
// could have planted is followed and no untrusted folder is entered. At its
// end, what another account could have planted (an untrusted file:
// path_walk.h) never lends the output anything:
// - a move or a copy replaces an untrusted file as a new file, which takes
//   the access a new file gets in that folder, never the replaced file's;
// - an append never writes into an untrusted file (ERROR_ACCESS_DENIED);
// - a trusted file that is replaced or written keeps its group, mode and
//   ACL, as a copy over it would;
// - no output is ever set-user-id, set-group-id or sticky.
// A link, a FIFO, a folder or a device at the end is refused with
// ERROR_ACCESS_DENIED without being opened or followed (a FIFO would hold
// the writer until someone read it), and so is a read-only file: a regular
// file without any write permission bit, as a file with Windows' read-only
// attribute, which no one writes, root included.
#pragma once

#include <string>

#include "platform/file.h"
#include "platform/path_walk.h"

namespace platform {

// Opens the regular file at path for reading (with share as OpenFile's),
// reached as above; a link, a non-regular file or an untrusted folder on
// the way gives ERROR_ACCESS_DENIED. Empty on failure, with the last error
// set.
FileHandle OpenFileNoFollow(const std::string& path, win::DWORD share, const PathTrust& trust);

// How an output is written: its whole new contents, or more at its end.
enum class OutputWrite { kReplace, kAppend };

// An output file open for writing.
class OutputFile {
 public:
  // Opens the output at path for writing, with share as OpenFile's. A
  // missing file is made new (0666 less the umask, and what the folder
  // gives a new file). kReplace empties a trusted file and writes it in
  // place; an untrusted one is left as it is until Commit, and the output
  // is written into a NewFile beside it instead. kAppend writes at the end
  // of a trusted file (the caller seeks) and refuses an untrusted one. A
  // trusted file written in place loses its set-id and sticky bits. False
  // with the last error set.
  [[nodiscard]] bool Open(const std::string& path, OutputWrite how, win::DWORD share,
                          const PathTrust& trust);

  const FileHandle& file() const { return file_.valid() ? file_ : replacement_.file(); }

  // Puts the output under its name: nothing to do for a file written in
  // place; a new file written beside an untrusted one replaces it. Without
  // Commit the new file goes when the holder ends. False with the last
  // error set.
  [[nodiscard]] bool Commit();

 private:
  [[nodiscard]] bool OpenExisting(const struct stat& seen, OutputWrite how, win::DWORD share,
                                  const PathTrust& trust, bool* retry);
  [[nodiscard]] bool StartReplacement();

  PathParent at_;
  FileHandle file_;
  NewFile replacement_;
};

// Makes a new file of the name in the parent's folder, open for writing, in
// place of whatever is there (a file left by an earlier writer stopped
// midway, a link, anything else but a folder), without following or writing
// into what it replaces. It takes what a new file gets there: 0666 less the
// umask, the group of a set-group-id folder, a default ACL. Empty on
// failure, with errno set.
FileHandle ClaimFileIn(const PathParent& at, const std::string& name);

// Renames a file onto an output path, replacing a file there; false with
// the last error set (ERROR_NOT_SAME_DEVICE across file systems). The moved
// file takes the access a file written there takes (above), given before
// it appears under its name, rather than carrying its own along: a trusted
// replaced file's group, permission bits and ACL, else a new file's (the
// group of a set-group-id folder; the mode and ACL of the folder's default
// ACL, or else the mode under the umask).
[[nodiscard]] bool MoveFileNoFollow(const std::string& from, const std::string& to,
                                    const PathTrust& trust);

// Copies every byte of source to the output at target (OutputFile with
// kReplace); with flush the data reaches the disk before the call returns.
// ERROR_SUCCESS or the Windows number.
[[nodiscard]] win::DWORD CopyFileDataNoFollow(const std::string& source, const std::string& target,
                                              bool flush, const PathTrust& trust);

}  // namespace platform
