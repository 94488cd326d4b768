// Outputs: files written at paths an administrator chose, where other
// accounts may write too (Write File's targets, the Distiller's PDF and
// log, ports that are file paths).
//
// The rule: the path is reached as path_walk.h reaches it, and the output's
// own steps (making it, opening it to write) are taken by the same account:
// where an ordinary account may change the output's folder, the job owner's
// (or the Run As account's), else root's. A new output is made unnamed
// (NewFile), given its owner and access, and named only then; the last
// rename over the output's name is root's, in the folder already opened. In
// a shared folder a move or a copy always makes a new file and takes
// nothing from what it replaces. An append writes only into the writing
// account's own regular file (or, in a team folder, a member's); a job that
// is no ordinary account's writes only new files where an ordinary account
// may change the folder. No output is ever set-user-id, set-group-id or
// sticky. Anything else is refused with ERROR_ACCESS_DENIED and a note of
// why (output_refusal.h). The details are at each declaration below; the
// reasons close this file.
#pragma once

#include <string>

#include "platform/file.h"
#include "platform/file_access.h"
#include "platform/output_actor.h"
#include "platform/path_walk.h"

namespace platform {

// The access, owner included, of an output the actor makes new in the
// folder. An account's output is its own: 0600, or 0660 with the folder's
// group in a set-group-id folder, never the account's primary group; what
// a folder's default ACL gives instead only where root, an administrator
// or that account owns the folder (its owning-group entry only in a
// set-group-id folder). Root's output in a folder of root's or an
// administrator's gets what a new file gets there, their choice: 0666 less
// the umask, the group of a set-group-id folder, a default ACL. Root's
// output in a folder an ordinary account owns takes nothing of the folder:
// root's, 0600.
FileAccess NewOutputAccess(const PathParent& at, const OutputActor& actor);

// How an output is written: its whole new contents, or more at its end.
enum class OutputWrite { kReplace, kAppend };

// An output file open for writing.
class OutputFile {
 public:
  // Opens the output at path for writing, with share as OpenFile's. A
  // missing file is made new (NewFile, with NewOutputAccess).
  //
  // kReplace: in a shared folder the output is a new file, whatever is at
  // the name and whoever owns it (a file, a link, a FIFO: replaced by
  // rename, never opened or followed); so it is for a job that is no
  // ordinary account's wherever an ordinary account may change the folder.
  // Elsewhere a file of the writing account's own (anyone's, where no
  // ordinary account may change the folder) is emptied and written in
  // place, keeping its group, mode and ACL; a file with more than one link
  // (where an ordinary account may write) is replaced by a new one; another
  // account's file, a link, a FIFO or a device is refused.
  //
  // kAppend writes at the end of a regular file (the caller seeks): where
  // an ordinary account may change the folder, only of the writing
  // account's own with one link, or in a team folder a member's; where
  // there is none it makes one and names it at once. Anything else at the
  // name is refused.
  //
  // Either way a folder at the name, and a read-only file (a regular file
  // without any write permission bit, as a file with Windows' read-only
  // attribute, which no one writes, root included), are refused, and a
  // file written in place loses its set-id and sticky bits. False with the
  // last error set.
  [[nodiscard]] bool Open(const std::string& path, OutputWrite how, win::DWORD share,
                          const PathTrust& trust);

  // The output, once Open succeeded.
  const FileHandle& file() const;

  // Puts the output under its name: nothing to do for a file written in
  // place or named at its open; a new file replaces whatever has its name
  // (root's rename, in the folder Open reached). Without Commit a new file
  // goes when the holder ends. False with the last error set.
  [[nodiscard]] bool Commit();

 private:
  [[nodiscard]] bool OpenExisting(const struct stat& seen, OutputWrite how, win::DWORD share,
                                  OutputActor* actor, bool* retry);
  [[nodiscard]] bool MakeNew(const OutputActor& actor);
  [[nodiscard]] bool NameAppended(win::DWORD share, bool* retry);
  [[nodiscard]] bool Refuse(uid_t owner, const char* reason) const;

  std::string path_;
  PathParent at_;
  // Once Open succeeded exactly one of the two holds the output: file_ a
  // file written in place or an appended file already named, made_ a new
  // file that Commit names.
  FileHandle file_;
  NewFile made_;
};

// Renames a file onto an output path, replacing what is there as kReplace
// would; false with the last error set (ERROR_NOT_SAME_DEVICE across file
// systems). The rename is root's, once the writing account is seen to be
// allowed to make the file there itself (the kernel's answer); the moved
// file is given its owner and access before it appears under its name,
// rather than carrying its own along: a new output's, or the access of the
// file it replaces where that is the writing account's own (anyone's where
// no ordinary account may change the folder).
[[nodiscard]] bool MoveFileNoFollow(const std::string& from, const std::string& to,
                                    const PathTrust& trust);

// Copies every byte of source to the output at target (OutputFile with
// kReplace); with flush the data reaches the disk before the call returns.
// ERROR_SUCCESS or the Windows number.
[[nodiscard]] win::DWORD CopyFileDataNoFollow(const std::string& source, const std::string& target,
                                              bool flush, const PathTrust& trust);

}  // namespace platform

// Why: where another account may write, whatever it put at an output's
// name was its choice, and whoever owns a file there says nothing about who
// chose its access. So nothing an output replaces in a shared folder lends
// it anything, not even its name's occupant being a link or a FIFO (which
// would otherwise let any account deny others' outputs at predictable
// names), and root, which writes only where the account could not, makes
// only new files of its own where an account could have chosen what is
// there. A user's own output is the user's, so that it reads and removes
// what it printed, and gets group access only from the folder: the users of
// a machine often share one primary group. The rename over the name is
// root's because a sticky folder keeps the account from replacing a name
// another account planted, which the output may replace. A new file made
// under its name and given its access afterwards would be open, for a
// moment, to whoever the folder lets open it.
