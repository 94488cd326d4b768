// Paths walked one folder at a time, for the files the service writes where
// others may write too.
//
// The service runs as root and writes outputs at paths built from job
// fields, often in a drop folder that every account may write. A symbolic
// link one of them plants there would send root's write wherever it points:
// appending to a root-only file, replacing it, or making folders inside one.
// A folder one of them made there first (at a "?UN?" name, say) would hold
// the job's output under that account's control. A path walked here is
// opened from "/" one component at a time, each relative to the folder
// before it and without following a link (openat with O_NOFOLLOW), so
// nothing between the checks and the use can redirect it.
//
// A folder is *shared* when an account other than root and the folder's
// owner may write it: others' write bit; the group's write bit for a group
// other than root's and the administrators'; or a named user or group entry
// of its access ACL that grants write (as far as the ACL's mask lets it) to
// such an account or group. Where the file system keeps no POSIX ACL the
// mode alone decides; an ACL that cannot be read counts as sharing.
//
// What lies in a shared folder is *untrusted* unless it belongs to root,
// to this thread's effective account (the service's, or a Run As action's),
// to the job's owner (PathTrust), to a member of the administrators' group,
// or to the shared folder's owner; a regular file there with more than one
// link is untrusted whoever owns it, since another account may have linked
// it in. This is the rule of the kernel's protected_regular and
// protected_symlinks (sticky folders only; the opener and the folder's
// owner trusted) widened to every shared folder, whatever those settings
// are. So a folder an administrator gave to an account (in a folder only
// root writes), a team's folder and a "?UN?" folder of the job's owner keep
// working, while what one account planted in a shared drop folder does not
// lend itself to another's job. An untrusted folder on the way is not
// entered: ERROR_ACCESS_DENIED.
//
// A symbolic link on the way is followed only when no one but root or this
// thread's account could have put it there: the link belongs to root or to
// this thread's effective account, and so does the folder that holds it,
// which is not shared (or is sticky, which keeps others from replacing a
// link they do not own). The link is checked and read through one
// descriptor (O_PATH | O_NOFOLLOW), so the link approved is the link read.
// An administrator's own links (/var/run, a share mounted elsewhere) lead
// where they did; any other gives ERROR_ACCESS_DENIED. The last component
// is never followed here: the caller opens or replaces it relative to the
// folder (output_file.h).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/file.h"

namespace platform {

// Whom an output's path trusts beyond root, the thread's own account, the
// administrators and each folder's owner: the job's owner.
struct PathTrust {
  static constexpr uid_t kNobody = static_cast<uid_t>(-1);
  // The account of the user name the spooler recorded for the job (an
  // ordinary account cannot change it); kNobody for no job, or a name that
  // is no account.
  uid_t job_owner = kNobody;

  // The trust of a job printed by the account named user_name.
  static PathTrust ForJobOwner(const std::string& user_name);
};

// The folder of a path's last component, and that component.
struct PathParent {
  FileHandle folder;  // an O_PATH descriptor: for *at() calls and fstat
  std::string name;   // what follows the path's last "/", possibly empty
};

// Opens the folder of an absolute path's last component; with create,
// missing folders on the way are made (mode 0777 less the umask). False with
// the last error: ERROR_BAD_PATHNAME for a path that is not absolute or
// leads through too many links, ERROR_PATH_NOT_FOUND for a missing folder
// or one that is a file, ERROR_ACCESS_DENIED for an untrusted link or
// folder, or a folder that may not be entered or written.
[[nodiscard]] bool OpenPathParent(const std::string& path, bool create, const PathTrust& trust,
                                  PathParent* parent);

// What follows a path's last "/" (the whole path when it has none): the
// name OpenPathParent gives.
std::string LastComponent(const std::string& path);

// Whether what `entry` describes, found in the folder, is untrusted, as
// above.
bool IsUntrustedIn(int folder, const struct stat& entry, const PathTrust& trust);

}  // namespace platform
