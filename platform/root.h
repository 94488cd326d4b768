// The state root: one folder that holds everything a machine keeps.
//
// KESTRUNE_ROOT names it (default /var/lib/kestrune). Tests and demos point it
// at a fresh temporary folder, so runs never share state. The value is read on
// every call, so a test may change it between cases.
//
// Access: the root belongs to the service account and the administrators'
// group (read/write, set-group-id, so files made in it carry that group);
// spool/ and queue/ are the service's alone.
//
// Layout below the root:
//   registry.db   the registry store (registry.h)
//   spooler.db    the local print spooler's store
//   config.xml    the default configuration file ("ConfigFile")
//   ktlog.txt     the default log file ("LogFile")
//   spool/        raw spool files ("RawFolder"), the service's alone
//   queue/        queue files ("WatchFolder"), the service's alone
//   receipts/     the print service's receipts of the jobs it took (made on
//                 first use, the service's alone; service/receipts.h)
//   held/         queue files of jobs that stops cut short twice (made on
//                 first use, the service's alone; service/heldjobs.h)
//   machine.key   the machine-local secret key
//   run/          named objects and sockets (others may pass through to the
//                 sockets open to every local account, never list it)
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

// The root folder (UTF-8, no trailing slash).
std::string RootPath();

// RootPath() + "/" + relative.
std::string RootFile(std::string_view relative);

// RootPath() + "/run": where named events, mutexes and sockets live.
std::string RunPath();

// Makes sure the root is initialised: its folders exist with their modes and
// the product key "SOFTWARE\Hollinby\Kestrune 3" holds "ConfigFile",
// "LogFile", "RawFolder", "WatchFolder" and "SerialNumber" (each written only
// when missing). Cheap after the first call for a root; safe when several
// processes initialise the same root at once. Every platform module that
// keeps state under the root calls it before its first use.
void InitializeRoot();
// The folders of InitializeRoot alone, for modules that keep no registry
// value (the spooler, the kernel objects).
void InitializeRootFolders();

// The group whose members administer Kestrune: KESTRUNE_ADMIN_GROUP, default
// "lpadmin". Owners of the root's objects are the service account (the user
// running the service) plus this group.
std::string AdministratorsGroup();
// That group's id; (gid_t)-1 when the machine has no such group.
gid_t AdministratorsGroupId();

// The folder of the running executable (from /proc/self/exe). Programs find
// their companions (distill, drivers.json, libktjob.so, ...) there.
std::string ExecutableDir();

// The running executable's full path.
std::string ExecutablePath();

}  // namespace platform
