// Names of kernel objects and pipes, mapped onto files under the run folder.
//
// Windows keeps named events, mutexes and pipes in a namespace of its own; we
// keep each as one file under RunPath(): a FIFO for an event, a lock file for
// a mutex, a Unix-domain socket (with a lock file beside it) for a pipe. The
// name in data stays the Windows one ("Global\com.kestrune.logging",
// "\\.\pipe\com.kestrune.port\" + printer name); this module turns it into a
// path that can never leave the run folder, whatever the name holds ("/",
// "..", control characters, 200 characters).
//
// Access: every object file belongs to the process that made it (the service
// account) and grants read and write to the administrators' group
// (AdministratorsGroup()) when that group exists, to nobody else otherwise.
// Sockets also check the connecting peer (MayUseObjects).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/winerror.h"

namespace platform {

enum class ObjectKind { Event, Mutex, Pipe };

// The longest path a Unix-domain socket address can hold, without its NUL.
inline constexpr std::size_t kMaxSocketPath = 107;

// The file that stands for the named object of that kind.
//
// Events and mutexes: a leading "Global\" or "Local\" is dropped (Linux has no
// sessions, so both name the one namespace); names compare exactly, as on
// Windows. Pipes: the name must begin with "\\.\pipe\" (ASCII letters in any
// case) and compares ignoring ASCII case, as Windows pipe names do.
//
// Characters other than ASCII letters, digits, "-", "_" and "." are written
// as "%" and two hex digits per UTF-8 byte, and a kind prefix ("event.",
// "mutex.", "pipe.") keeps the file name from ever being "." or "..". When the
// result would not fit a file name, or for a pipe a socket address, a 128-bit
// hash of the name takes the encoded name's place.
//
// ERROR_INVALID_NAME for an empty name or a pipe name without its prefix;
// ERROR_FILENAME_EXCED_RANGE when even the hashed form does not fit a socket
// address (a root with a very long path).
[[nodiscard]] win::DWORD ObjectPath(ObjectKind kind, std::wstring_view name, std::string* path);

// Makes sure the run folder exists (initialising the root).
void PrepareRunFolder();

// Gives an object file the objects' access: owner read/write, and read/write
// for the administrators' group when it exists and the owner may give it.
// FIFOs and lock files are changed through their descriptor, sockets by path.
void ApplyObjectAccess(int fd);
void ApplyObjectAccess(const std::string& path);

// Whether a peer with these credentials may set, take or connect to the
// objects: the root account, the account of this process, or a member of the
// administrators' group.
bool MayUseObjects(uid_t uid, gid_t gid);

}  // namespace platform
