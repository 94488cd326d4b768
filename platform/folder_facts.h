// What the output rules need to know of a folder: who may change what it
// holds, and whose choice its default ACL, group and mode are.
#pragma once

#include <sys/stat.h>

namespace platform {

struct FolderFacts {
  struct stat st {};
  // Shared: an account other than root, the administrators and the
  // folder's owner may write it: others' write bit; the group's write bit
  // for a group other than root's and the administrators'; a named user or
  // group entry of its access ACL that grants write (as far as the ACL's
  // mask lets it) to such an account or group; an access ACL that cannot be
  // read. Where the file system keeps no POSIX ACL the mode alone decides.
  bool shared = false;
  // Root or an administrator owns it, so its default ACL, group and mode
  // are theirs: they may be given to what is made in it.
  bool privileged_owner = false;
  // An ordinary account (neither root nor an administrator) may change what
  // it holds: it is shared, or such an account owns it.
  bool accounts_may_change = false;
  // A team folder: a shared folder that is set-group-id, whose group (not
  // root's nor the administrators') may write it and may read the files
  // made in it (it has no default ACL, or one whose owning-group entry
  // reads).
  bool team = false;

  bool sticky() const { return (st.st_mode & S_ISVTX) != 0; }
  bool set_group_id() const { return (st.st_mode & S_ISGID) != 0; }
};

// The facts of the folder (a descriptor; O_PATH will do). `ordinary` is an
// account already known to be neither root nor an administrator (the job's
// owner), whose folders need no look into the group database. False with
// errno set when it cannot be looked at.
[[nodiscard]] bool ReadFolderFacts(int folder, FolderFacts* facts,
                                   uid_t ordinary = static_cast<uid_t>(-1));

}  // namespace platform
