/*
 * Reads a file's access (group, permission bits and POSIX access ACL) from one descriptor and
 * gives it to another. ACL bytes come from extended attributes through a buffer that grows until
 * they fit, and are parsed into entries or built from them in the kernel's little-endian layout.
 * AccessOf joins fstat with the ACL read. NewFileAccess learns what a folder gives new files by
 * making a NewFile probe there that is never published and reading its access. GiveAccess applies
 * owner and group, then the ACL, then the mode.
 */
#include "platform/file_access.h"

#include <endian.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/file.h"

namespace platform {
namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

std::atomic<dev_t> g_unreadable_device{0};
std::atomic<ino_t> g_unreadable_inode{0};

bool IsUnreadableForTesting(int fd) {
  // An inode of 0 turns the seam off; otherwise only the file matching both device and inode
  // fails.
  if (g_unreadable_inode == 0) return false;
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_dev == g_unreadable_device &&
         st.st_ino == g_unreadable_inode;
}

// The attribute through the descriptor; an O_PATH descriptor has no
// attributes of its own, so its file is reached through /proc instead.
ssize_t GetAttribute(int fd, const char* name, std::string* bytes) {
  const ssize_t size = ::fgetxattr(fd, name, bytes->data(), bytes->size());
  // Only EBADF, which an O_PATH descriptor gets, falls back to the /proc path; ERANGE and ENODATA
  // go back to ReadAcl unchanged.
  if (size >= 0 || errno != EBADF) return size;
  return ::getxattr(DescriptorPath(fd).c_str(), name, bytes->data(), bytes->size());
}

// An ACL attribute of the file: see ReadAccessAcl.
bool ReadAcl(int fd, const char* name, std::string* bytes) {
  bytes->assign(256, '\0');
  ssize_t size;
  // ERANGE means the buffer is too small, so it doubles, 256 to 512 to 1024, until the attribute
  // fits.
  while ((size = GetAttribute(fd, name, bytes)) < 0 && errno == ERANGE) {
    bytes->resize(bytes->size() * 2);
  }
  if (size < 0) {
    bytes->clear();
    // A missing attribute (ENODATA) or a file system without ACLs (ENOTSUP) succeeds with empty
    // bytes; any other error fails, and errno is kept.
    return errno == ENODATA || errno == ENOTSUP;
  }
  bytes->resize(static_cast<std::size_t>(size));
  return true;
}

constexpr std::size_t kAclHeader = 4;
constexpr std::size_t kAclEntrySize = 8;
constexpr std::uint32_t kAclVersion = 2;

}  // namespace

std::vector<AclEntry> ParseAcl(const std::string& bytes) {
  std::vector<AclEntry> entries;
  std::uint32_t version = 0;
  // A short header or another version yields no entries, the same as no ACL.
  if (bytes.size() < kAclHeader) return entries;
  std::memcpy(&version, bytes.data(), 4);
  if (le32toh(version) != kAclVersion) return entries;
  // Bytes too few for a whole entry are skipped: 28 bytes and 30 bytes both give three entries.
  for (std::size_t at = kAclHeader; at + kAclEntrySize <= bytes.size(); at += kAclEntrySize) {
    AclEntry entry{};
    std::memcpy(&entry.tag, bytes.data() + at, 2);
    std::memcpy(&entry.permissions, bytes.data() + at + 2, 2);
    std::memcpy(&entry.id, bytes.data() + at + 4, 4);
    entries.push_back({le16toh(entry.tag), le16toh(entry.permissions), le32toh(entry.id)});
  }
  return entries;
}

std::string AclBytes(const std::vector<AclEntry>& entries) {
  // Three entries make 4 + 3 × 8 = 28 bytes.
  std::string bytes(kAclHeader + entries.size() * kAclEntrySize, '\0');
  const std::uint32_t version = htole32(kAclVersion);
  std::memcpy(bytes.data(), &version, 4);
  std::size_t at = kAclHeader;
  for (const AclEntry& entry : entries) {
    const std::uint16_t tag = htole16(entry.tag);
    const std::uint16_t permissions = htole16(entry.permissions);
    const std::uint32_t id = htole32(entry.id);
    std::memcpy(bytes.data() + at, &tag, 2);
    std::memcpy(bytes.data() + at + 2, &permissions, 2);
    std::memcpy(bytes.data() + at + 4, &id, 4);
    at += kAclEntrySize;
  }
  return bytes;
}

bool ReadAccessAcl(int fd, std::string* bytes) {
  // Fails with EIO, as a file system that cannot answer would.
  if (IsUnreadableForTesting(fd)) {
    bytes->clear();
    errno = EIO;
    return false;
  }
  return ReadAcl(fd, kAccessAcl, bytes);
}

bool ReadDefaultAcl(int fd, std::string* bytes) { return ReadAcl(fd, kDefaultAcl, bytes); }

bool AccessOf(int fd, FileAccess* access) {
  struct stat st {};
  // The group and mode are stored before the ACL read, so a false from that read leaves *access
  // partly filled.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  access->group = st.st_gid;
  access->mode = st.st_mode & kPermissionBits;
  return ReadAccessAcl(fd, &access->acl);
}

bool NewFileAccess(int folder, FileAccess* access) {
  NewFile probe;
  return probe.MakeFile(folder, "", 0666) && AccessOf(probe.fd(), access);
}

void GiveAccess(int fd, const FileAccess& access) {
  // Each step may be refused (see the header); the file is kept either way.
  if (access.owner != static_cast<uid_t>(-1) || access.group != static_cast<gid_t>(-1)) {
    (void)::fchown(fd, access.owner, access.group);
  }
  // With no ACL to give, or one that is refused, the access ACL is removed.
  if (access.acl.empty() ||
      ::fsetxattr(fd, kAccessAcl, access.acl.data(), access.acl.size(), 0) != 0) {
    (void)::fremovexattr(fd, kAccessAcl);
  }
  (void)::fchmod(fd, access.mode & kPermissionBits);
}

void ClearSpecialBits(int fd) {
  struct stat st {};
  // Matches only set-user-id, set-group-id or sticky bits; a file without them is not touched.
  if (::fstat(fd, &st) == 0 && (st.st_mode & ~kPermissionBits & 07777) != 0) {
    // The writer owns the file or is root, so the change is not refused.
    (void)::fchmod(fd, st.st_mode & kPermissionBits);
  }
}

void SetUnreadableAclForTesting(dev_t device, ino_t inode) {
  g_unreadable_device = device;
  g_unreadable_inode = inode;
}

}  // namespace platform
