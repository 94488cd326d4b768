// Paths walked one folder at a time, for the files the service writes where
// others may write too.
//
// The rule: a path is opened from "/" one component at a time, relative to
// the folder before it and with O_NOFOLLOW, so nothing can redirect it
// between the checks and the use. A folder is entered, and a link read and
// followed, only when no account but the trusted ones could have put it
// there (JudgeIn, OpenPathParent); anything else fails with
// ERROR_ACCESS_DENIED and a note of why (output_refusal.h). The caller opens
// the last component (output_file.h). The reasons close this file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/account.h"
#include "platform/file.h"

namespace platform {

// Whom an output's path trusts beyond root, the thread's own account, the
// administrators and each folder's owner, and whose the output is.
struct PathTrust {
  static constexpr uid_t kNobody = static_cast<uid_t>(-1);
  // The account of the user name the spooler recorded for the job (an
  // ordinary account cannot change it); kNobody for no job, a name that is
  // no account, or a job joined from several owners.
  uid_t job_owner = kNobody;
  // That account, with its groups (its primary one included); empty where
  // it is not known.
  Account account;
  // Whether the job's owner is an ordinary account, neither root nor an
  // administrator: its outputs are its own where it may write.
  bool ordinary = false;
  // The path's folders made for the job's owner: the indexes of the
  // components (counted from the first below "/", without empty ones and
  // ".") that the path's "?UN?" components gave.
  std::vector<std::size_t> owner_folders;

  // The trust of a job printed by the account named user_name.
  static PathTrust ForJobOwner(const std::string& user_name);

  // Whether the job's owner belongs to the group.
  bool OwnerIsMemberOf(gid_t group) const;
  // Whether a file or folder made new in the folder (a descriptor; O_PATH
  // will do) is the job owner's: the owner is an ordinary account, this
  // thread acts as root, and the owner may write the folder (the kernel's
  // answer, asked as the account with its groups).
  bool OwnsWhatIsMadeIn(int folder) const;
};

// What the output rules need to know of a folder.
struct FolderFacts {
  struct stat st {};
  // Shared: an account other than root, the administrators and the
  // folder's owner may write it: others' write bit; the group's write bit
  // for a group other than root's and the administrators'; a named user or
  // group entry of its access ACL that grants write (as far as the ACL's
  // mask lets it) to such an account or group; an access ACL that cannot be
  // read. Where the file system keeps no POSIX ACL the mode alone decides.
  bool shared = false;
  // An ordinary account may write it: it is shared, or an account other
  // than root and the administrators owns it.
  bool ordinary = false;
  // A team folder: a shared folder that is set-group-id, whose group (not
  // root's nor the administrators') may write it and may read the files
  // made in it (it has no default ACL, or one whose owning-group entry
  // reads).
  bool team = false;
};

// The facts of the folder (a descriptor; O_PATH will do). False with errno
// set when it cannot be looked at.
[[nodiscard]] bool ReadFolderFacts(int folder, FolderFacts* facts);

// Why something found in a folder is untrusted.
enum class Distrust {
  kNone,            // trusted
  kAnotherAccount,  // another account's, in a shared folder
  kLinks,           // a regular file with more than one link
};

// Judges what `entry` describes, found in the folder. What lies in a shared
// folder is untrusted unless it belongs to root, to this thread's effective
// account (the service's, or a Run As action's), to the job's owner
// (PathTrust), to an administrator, or to the shared folder's owner; in a
// team folder, what a member of its group made is trusted for a job whose
// owner is a member too. Wherever an ordinary account may write, a regular
// file with more than one link is untrusted whoever owns it: the account
// could have linked any file there.
Distrust JudgeIn(const FolderFacts& folder, const struct stat& entry, const PathTrust& trust);

// The reason a refusal note gives for the distrust.
const char* DistrustReason(Distrust distrust);

// The folder of a path's last component, and that component.
struct PathParent {
  FileHandle folder;  // an O_PATH descriptor: for *at() calls and fstat
  std::string name;   // what follows the path's last "/", possibly empty
};

// Opens the folder of an absolute path's last component; with create,
// missing folders on the way are made. Each folder on the way is judged as
// JudgeIn judges, in the folder that holds it.
//
// A link on the way is followed only when it belongs to root or to this
// thread's account, and so does the folder that holds it, which is not
// shared (or is sticky, which keeps others from replacing a link they do
// not own), and, where an ordinary account may write, it has one link. It
// is checked and read through one descriptor (O_PATH | O_NOFOLLOW), so the
// link approved is the link read.
//
// A folder made on the way is root's (0777 less the umask, and what its
// parent gives a new folder), except one made for a "?UN?" component
// (PathTrust::owner_folders) where the job's owner may write the parent:
// that folder is the owner's, 0700, or 0770 in a set-group-id folder.
//
// False with the last error:
// ERROR_BAD_PATHNAME for a path that is not absolute or leads through too
// many links, ERROR_PATH_NOT_FOUND for a missing folder or one that is a
// file, ERROR_ACCESS_DENIED for an untrusted link or folder, or a folder
// that may not be entered or written (each noted with its reason). Forgets
// the thread's refusal note first.
[[nodiscard]] bool OpenPathParent(const std::string& path, bool create, const PathTrust& trust,
                                  PathParent* parent);

// What follows a path's last "/" (the whole path when it has none): the
// name OpenPathParent gives.
std::string LastComponent(const std::string& path);

}  // namespace platform

// Why: the service runs as root and writes outputs at paths built from job
// fields, often in a drop folder that every account may write. A symbolic
// link one of them plants there would send root's write wherever it
// points: appending to a root-only file, replacing it, or making folders
// inside one. A folder one of them made there first (at a "?UN?" name,
// say) would hold the job's output under that account's control, and a
// hard link would turn a write in place into a write of whatever file the
// account linked (the kernel lets an account link files it cannot write
// where fs.protected_hardlinks is 0, its own default). The trust rule is
// the kernel's protected_regular and protected_symlinks (sticky folders
// only; the opener and the folder's owner trusted) widened to every shared
// folder, whatever those settings are: a folder an administrator gave to an
// account, a team's folder and a "?UN?" folder of the job's owner keep
// working, while what one account planted in a shared drop folder does not
// lend itself to another's job. Members of a team already read one
// another's outputs, so what a member made in the team's folder lends
// another member's job nothing a member could not read; an account outside
// the team cannot write there at all. Whether the job's owner may write a
// folder is asked of the kernel as the account, so that groups, ACLs and
// whatever else the system checks count as they do for the account's own
// writes.
