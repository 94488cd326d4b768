// Who may read and write a file: its owner, its group, its mode and its
// access ACL, read from one file and given to another.
//
// An output takes the access of the file it replaces, or the access a file
// made new in its folder gets (output_file.h); it never carries the spool
// file's private access along. Only the permission bits travel: no access
// read or given here holds a set-user-id, set-group-id or sticky bit, so no
// output can become a program that runs as its owner. An access that cannot
// be read whole (an ACL that cannot be read) is not read at all: half of
// it, the mode without the ACL, would give the ACL's mask as group bits.
//
// Everything works through descriptors; an O_PATH descriptor will do, so a
// file's access can be read without opening the file itself (a FIFO or a
// device would react to being opened).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct FileAccess {
  gid_t group = static_cast<gid_t>(-1);  // -1: leave the group as it is
  mode_t mode = 0;                       // permission bits only (0777)
  std::string acl;                       // the access ACL's bytes; empty: none
  uid_t owner = static_cast<uid_t>(-1);  // -1: leave the owner as it is
};

// The permission bits of a mode: what an output may take of it.
inline constexpr mode_t kPermissionBits = 0777;

// One entry of a POSIX ACL: a tag, its permissions (4 read, 2 write,
// 1 execute) and, for a named user or group, its id.
struct AclEntry {
  static constexpr std::uint32_t kNoId = 0xFFFFFFFFu;
  static constexpr std::uint16_t kOwner = 0x01;
  static constexpr std::uint16_t kUser = 0x02;
  static constexpr std::uint16_t kOwningGroup = 0x04;
  static constexpr std::uint16_t kGroup = 0x08;
  static constexpr std::uint16_t kMask = 0x10;
  static constexpr std::uint16_t kOthers = 0x20;
  static constexpr std::uint16_t kRead = 4;
  static constexpr std::uint16_t kWrite = 2;
  static constexpr std::uint16_t kExecute = 1;

  std::uint16_t tag;
  std::uint16_t permissions;
  std::uint32_t id = kNoId;
};

// The entries of an ACL as the kernel stores it ("system.posix_acl_access"
// or "system.posix_acl_default": a 4-byte version 2, then 8 bytes per entry,
// little-endian); empty for bytes that hold none.
std::vector<AclEntry> ParseAcl(const std::string& bytes);
// The stored form of the entries, which must come in tag order.
std::string AclBytes(const std::vector<AclEntry>& entries);

// Reads the access ACL of the file (as the kernel stores it:
// "system.posix_acl_access"). True with *bytes empty when the file has
// none or its file system keeps none; false when it could not be read.
[[nodiscard]] bool ReadAccessAcl(int fd, std::string* bytes);
// The same for a folder's default ACL ("system.posix_acl_default"), which
// files and folders made in it take.
[[nodiscard]] bool ReadDefaultAcl(int fd, std::string* bytes);

// The file's group, permission bits and access ACL. False when it is no
// regular file, cannot be looked at, or its ACL cannot be read.
[[nodiscard]] bool AccessOf(int fd, FileAccess* access);

// The access a regular file made new in the folder gets from the kernel:
// the group of a set-group-id folder, the mode and ACL of the folder's
// default ACL, or else 0666 less the umask. Read from a file made there
// for the purpose and gone again, so it is exactly what the folder gives.
// False (errno set) when no file can be made there.
[[nodiscard]] bool NewFileAccess(int folder, FileAccess* access);

// Gives the file the access. The owner and group first: a change of either
// clears the set-id bits, and the mode set afterwards holds none. A file
// system that keeps no modes or ACLs refuses, and an account that may not
// give the owner or group keeps its own; the file is there all the same.
void GiveAccess(int fd, const FileAccess& access);

// Clears the set-user-id, set-group-id and sticky bits of a file written in
// place. Root keeps them on writing where others' writes clear them.
void ClearSpecialBits(int fd);

// For tests: reading the access ACL of the file with this device and inode
// fails (as on a file system that cannot answer) until it is set to
// another; 0 and 0 for none.
void SetUnreadableAclForTesting(dev_t device, ino_t inode);

}  // namespace platform
