// Outputs: files written by root at paths an administrator chose, where
// other accounts may write too (Write File's targets, the Distiller's PDF
// and log, ports that are file paths).
//
// The rule: the path is reached as path_walk.h reaches it. A new output is
// made unnamed (NewFile) and named only once it has its owner and access. In
// a shared folder a move or a copy always makes a new file and takes nothing
// from what it replaces; elsewhere a trusted regular file may be written in
// place and keeps its access. An append writes only into a trusted regular
// file. No output is ever set-user-id, set-group-id or sticky. Anything else
// is refused with ERROR_ACCESS_DENIED and a note of why (output_refusal.h).
// The details are at each declaration below; the reasons close this file.
#pragma once

#include <string>

#include "platform/file.h"
#include "platform/file_access.h"
#include "platform/path_walk.h"

namespace platform {

// The access, owner included, of an output made new in the folder (a
// descriptor; O_PATH will do). A new output is the job owner's where the
// owner is an ordinary account that may write the folder
// (PathTrust::OwnsWhatIsMadeIn), with group access only from the folder:
// 0600, or 0660 in a set-group-id folder, or what the folder's default ACL
// gives (its owning-group entry only in a set-group-id folder). Any other
// new output is root's with what a new file gets there: 0666 less the
// umask, the group of a set-group-id folder, a default ACL.
FileAccess NewOutputAccess(int folder, const PathTrust& trust);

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
  // rename, never opened or followed). In a folder that is not shared a
  // trusted file is emptied and written in place, keeping its group, mode
  // and ACL; a file with more than one link (where an ordinary account may
  // write) is replaced by a new one; a link, a FIFO or a device is refused.
  //
  // kAppend writes at the end of a trusted regular file (the caller seeks);
  // where there is none it makes one and names it at once. Anything else
  // at the name is refused.
  //
  // Either way a folder at the name, and a read-only file (a regular file
  // without any write permission bit, as a file with Windows' read-only
  // attribute, which no one writes, root included), are refused, and a
  // trusted file written in place loses its set-id and sticky bits. False
  // with the last error set.
  [[nodiscard]] bool Open(const std::string& path, OutputWrite how, win::DWORD share,
                          const PathTrust& trust);

  // The output, once Open succeeded.
  const FileHandle& file() const;

  // Puts the output under its name: nothing to do for a file written in
  // place or named at its open; a new file replaces whatever has its name.
  // Without Commit a new file goes when the holder ends. False with the
  // last error set.
  [[nodiscard]] bool Commit();

 private:
  [[nodiscard]] bool OpenExisting(const struct stat& seen, OutputWrite how, win::DWORD share,
                                  const PathTrust& trust, bool* retry);
  [[nodiscard]] bool MakeNew(const PathTrust& trust);
  [[nodiscard]] bool NameAppended(win::DWORD share, bool* retry);
  [[nodiscard]] bool Refuse(uid_t owner, const char* reason) const;

  std::string path_;
  PathParent at_;
  FolderFacts facts_;
  // Once Open succeeded exactly one of the two holds the output: file_ a
  // file written in place or an appended file already named, made_ a new
  // file that Commit names.
  FileHandle file_;
  NewFile made_;
};

// Renames a file onto an output path, replacing what is there as kReplace
// would; false with the last error set (ERROR_NOT_SAME_DEVICE across file
// systems). The moved file is given its owner and access before it appears
// under its name, rather than carrying its own along: a new output's, or in
// a folder that is not shared the access of the trusted file it replaces.
[[nodiscard]] bool MoveFileNoFollow(const std::string& from, const std::string& to,
                                    const PathTrust& trust);

// Copies every byte of source to the output at target (OutputFile with
// kReplace); with flush the data reaches the disk before the call returns.
// ERROR_SUCCESS or the Windows number.
[[nodiscard]] win::DWORD CopyFileDataNoFollow(const std::string& source, const std::string& target,
                                              bool flush, const PathTrust& trust);

}  // namespace platform

// Why: where another account may write, whatever it put at an output's
// name was its choice. Root's ownership of a file there says nothing about
// who chose its access: an account that planted a file open to itself and
// then printed a job of its own to that name would otherwise have had root
// write its file, and every later job trust it. So nothing an output
// replaces in a shared folder lends it anything, not even its name's
// occupant being a link or a FIFO (which would otherwise let any account
// deny others' outputs at predictable names). A user's own output is the
// user's where it may write, so that it reads and removes what it printed
// there, and gets group access only from the folder: the users of a machine
// often share one primary group. A new file made under its name and given
// its access afterwards would be open, for a moment, to whoever the folder
// lets open it.
