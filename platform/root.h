// The state root: one folder that holds everything a machine keeps.
//
// KESTRUNE_ROOT names it (default /var/lib/kestrune). Tests and demos point it
// at a fresh temporary folder, so runs never share state. The value is read on
// every call, so a test may change it between cases.
//
// Access: the root belongs to the service account and the administrators'
// group (read/write, set-group-id, so files made in it carry that group);
// spool/ and queue/ are the service's alone. Others may only pass through
// the root to run/, and through run/ to the sockets open to them: they list
// no folder and read no file. The modes do not depend on the umask of
// whoever made a file: every program sets its mask at start
// (SetProgramFileMask), and every file made under the root is given its
// mode and group explicitly (GiveRootAccess).
//
// Layout below the root (modes in brackets):
//   registry.db   the registry store (registry.h)                     [0660]
//   spooler.db    the local print spooler's store                     [0660]
//                 (both with SQLite's -wal and -shm files, which take
//                 their store's mode)
//   spooler/      the spooler's job data                              [0770]
//   config.xml    the default configuration file ("ConfigFile"),
//                 written at the root's first initialisation          [0660]
//   ktlog.txt     the default log file ("LogFile")                    [0660]
//   spool/        raw spool files ("RawFolder"), the service's alone  [0700]
//   queue/        queue files ("WatchFolder"), the service's alone    [0700]
//   receipts/     the print service's receipts of the jobs it took (made on
//                 first use, the service's alone; service/receipts.h) [0700]
//   held/         queue files of jobs that stops cut short twice (made on
//                 first use, the service's alone; service/heldjobs.h) [0700]
//   archive/      the default folder of the manager's Write File actions
//                 (made on first use by the service, taking the root's
//                 group, which the outputs in it take as well)        [2770]
//                 outputs [0660]
//   machine.key   the machine-local secret key (secret.h)             [0640]
//   run/          named objects and sockets (others may pass through to the
//                 sockets open to every local account, never list it) [2771]
//                 objects and locks [0660]; the service's status and
//                 process id [0640]
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/winerror.h"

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
// when missing). When "ConfigFile" is written because it was missing and no
// file is at its path, the default configuration is written there
// (default_config.h): a fresh machine's service has a configuration to load,
// while a configuration file that goes missing later stays missing. Cheap
// after the first call for a root; safe when several processes initialise
// the same root at once. Every platform module that keeps state under the
// root calls it before its first use.
void InitializeRoot();
// The folders of InitializeRoot alone, for modules that keep no registry
// value (the spooler, the kernel objects).
void InitializeRootFolders();

// The group whose members administer Kestrune. Once the root exists and
// carries the set-group-id bit, which the programs give it only together
// with the group, the root folder's group: every program then agrees on it,
// whatever its environment says. Before that, KESTRUNE_ADMIN_GROUP, default
// "lpadmin". Owners of the root's objects are the service account (the user
// running the service) plus this group.
std::string AdministratorsGroup();
// That group's id; (gid_t)-1 when the machine has no such group.
gid_t AdministratorsGroupId();
// Whether the account is root or a member of that group (its primary group
// included).
bool IsAdministratorAccount(uid_t uid);

// The file-creation mask of every program of the system: nothing for
// others. Files under the root get their modes explicitly as well; the mask
// covers what a program makes without naming a mode.
inline constexpr mode_t kProgramFileMask = 007;
// Sets it; every program calls it first thing in main, before it creates
// any file.
void SetProgramFileMask();

// Modes of files under the root.
// Read and written by the service and the administrators: the stores, the
// configuration, the log, the named objects and locks.
inline constexpr mode_t kSharedFileMode = 0660;
// Written by the service, read by the administrators: the service's status
// and process id, the machine key.
inline constexpr mode_t kGroupReadableFileMode = 0640;

// Gives a file (or folder) made under the root its access: the
// administrators' group and `mode`; where that group does not exist or the
// owner may not give it, the owner's bits of `mode` alone, so a file is
// never wider than meant. False when the mode could not be set (the file is
// another account's).
[[nodiscard]] bool GiveRootAccess(int fd, mode_t mode);
[[nodiscard]] bool GiveRootAccess(const std::string& path, mode_t mode);

// The files made under the root below are published (file.h's NewFile):
// made owner-only, unnamed or under a private name, given GiveRootAccess
// with `mode`, and only then given their name, never replacing a file that
// appeared meanwhile. Another account that opens one as soon as it has its
// name is never refused, whether or not the file system makes unnamed
// files.

// Opens path with flags (those of open(2), O_CLOEXEC added), creating it
// when it does not exist, published as above; a file that was there is left
// as it is. -1 with errno set.
int OpenRootFile(const std::string& path, int flags, mode_t mode);

// Opens the FIFO at path for reading and writing (never blocking, so writes
// never fail for want of a reader), making it when there is none, published
// as above. A link at path is refused (ELOOP), and anything there that is no
// FIFO (EBADF). -1 with errno set.
int OpenRootFifo(const std::string& path, mode_t mode);

// Writes a new file holding bytes at path, unless a file is there already:
// complete and on the disk, or not at all (published as above).
// ERROR_SUCCESS; ERROR_FILE_EXISTS when path exists (nothing changed);
// otherwise the Windows error of what failed.
[[nodiscard]] win::DWORD CreateRootFile(const std::string& path, std::string_view bytes,
                                        mode_t mode);

// The folder of the running executable (from /proc/self/exe). Programs find
// their companions (distill, drivers.json, libktjob.so, ...) there.
std::string ExecutableDir();

// The running executable's full path.
std::string ExecutablePath();

}  // namespace platform
