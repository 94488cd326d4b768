// Paths walked one folder at a time, for the files the service writes where
// others may write too.
//
// The service runs as root and writes outputs at paths built from job
// fields, often in a drop folder that every account may write. A symbolic
// link one of them plants there would send root's write wherever it points:
// appending to a root-only file, replacing it, or making folders inside one.
// A path walked here is opened from "/" one component at a time, each
// relative to the folder before it and without following a link
// (openat with O_NOFOLLOW), so nothing between the checks and the use can
// redirect it.
//
// A symbolic link on the way is followed only when no one but root, this
// thread's account or the administrators could have put it there: the link
// belongs to root or to this thread's effective account, and so does the
// folder that holds it, which nobody else may write (group write only for
// root's group or the administrators' group; others' write only with the
// sticky bit, which keeps them from replacing a link they do not own). An
// administrator's own links (/var/run, a share mounted elsewhere) lead where
// they did; any other gives ERROR_ACCESS_DENIED. The last component is never
// followed here: the caller opens or replaces it relative to the folder.
#pragma once

#include <string>

#include "platform/file.h"

namespace platform {

// The folder that holds a path's last component, and that component.
struct PathParent {
  FileHandle folder;  // an O_PATH descriptor: for *at() calls and fstat
  std::string name;   // what follows the path's last "/", possibly empty
};

// Opens the folder of an absolute path's last component; with create,
// missing folders on the way are made (mode 0777 less the umask). False with
// the last error: ERROR_BAD_PATHNAME for a path that is not absolute or
// leads through too many links, ERROR_PATH_NOT_FOUND for a missing folder
// or one that is a file, ERROR_ACCESS_DENIED for an untrusted link or a
// folder that may not be entered or written.
bool OpenPathParent(const std::string& path, bool create, PathParent* parent);

// What follows a path's last "/" (the whole path when it has none): the
// name OpenPathParent gives.
std::string LastComponent(const std::string& path);

}  // namespace platform
