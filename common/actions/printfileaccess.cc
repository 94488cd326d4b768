#include "common/actions/printfileaccess.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/impersonation.h"
#include "platform/text.h"

namespace {

// One POSIX access ACL entry as the kernel stores it (little-endian).
struct AclEntry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id;
};

constexpr const char* kAclName = "system.posix_acl_access";
constexpr std::uint32_t kAclVersion = 2;
constexpr std::uint16_t kAclUserObj = 0x01;
constexpr std::uint16_t kAclUser = 0x02;
constexpr std::uint16_t kAclGroupObj = 0x04;
constexpr std::uint16_t kAclMask = 0x10;
constexpr std::uint16_t kAclOther = 0x20;
constexpr std::uint32_t kAclNoId = 0xFFFFFFFFu;
constexpr std::uint16_t kRead = 4;
constexpr std::uint16_t kExecute = 1;

}  // namespace

// Gives one account a permission on one file or folder for a scope, by an
// access ACL entry, and takes it back when the scope ends. Only an object
// without an ACL of its own and whose mode denies the account is touched, so
// folders open to all (/tmp) and anything set up by hand stay as they are.
class AccountPermission {
 public:
  AccountPermission(const std::string& path, uid_t uid, std::uint16_t perm,
                    bool folder)
      : path_(path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return;
    const std::uint16_t others = st.st_mode & 7;
    if (st.st_uid == uid || (others & perm) == perm) return;
    if (::lgetxattr(path.c_str(), kAclName, nullptr, 0) >= 0) return;
    const std::uint16_t owner = (st.st_mode >> 6) & 7;
    const std::uint16_t group = (st.st_mode >> 3) & 7;
    const AclEntry entries[] = {
        {kAclUserObj, owner, kAclNoId},   {kAclUser, perm, uid},
        {kAclGroupObj, group, kAclNoId},  {kAclMask, static_cast<std::uint16_t>(group | perm), kAclNoId},
        {kAclOther, others, kAclNoId},
    };
    std::vector<unsigned char> value(sizeof(kAclVersion));
    std::memcpy(value.data(), &kAclVersion, sizeof(kAclVersion));
    for (const AclEntry& entry : entries) {
      const std::size_t at = value.size();
      value.resize(at + 8);
      std::memcpy(value.data() + at, &entry.tag, 2);
      std::memcpy(value.data() + at + 2, &entry.perm, 2);
      std::memcpy(value.data() + at + 4, &entry.id, 4);
    }
    if (::lsetxattr(path.c_str(), kAclName, value.data(), value.size(), 0) == 0) {
      mode_ = st.st_mode & 07777;
      granted_ = true;
    }
  }

  ~AccountPermission() {
    if (!granted_) return;
    ::lremovexattr(path_.c_str(), kAclName);
    ::chmod(path_.c_str(), mode_);  // the mask had taken the group's place
  }

  AccountPermission(const AccountPermission&) = delete;
  AccountPermission& operator=(const AccountPermission&) = delete;

 private:
  std::string path_;
  mode_t mode_ = 0;
  bool granted_ = false;
};


PrintFileAccess::PrintFileAccess(const std::wstring& file, uid_t uid) { Grant(file, uid); }

PrintFileAccess::PrintFileAccess(const std::wstring& file) {
  if (platform::IsImpersonating()) Grant(file, platform::CurrentThreadIdentity().euid);
}

void PrintFileAccess::Grant(const std::wstring& file, uid_t uid) {
  if (file.empty()) return;
  platform::ServiceIdentityScope as_service;
  const std::string path = platform::ToUtf8(file);
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    folder_ = std::make_unique<AccountPermission>(path.substr(0, slash), uid, kExecute, true);
  }
  file_ = std::make_unique<AccountPermission>(path, uid, kRead, false);
}

PrintFileAccess::~PrintFileAccess() {
  platform::ServiceIdentityScope as_service;
  file_.reset();
  folder_.reset();
}
