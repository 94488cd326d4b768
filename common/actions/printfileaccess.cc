#include "common/actions/printfileaccess.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdint>
#include <string>

#include "platform/file_access.h"
#include "platform/impersonation.h"
#include "platform/text.h"

namespace {

using platform::AclEntry;

constexpr const char* kAclName = "system.posix_acl_access";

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
    const std::string value = platform::AclBytes({
        {AclEntry::kOwner, owner},
        {AclEntry::kUser, perm, uid},
        {AclEntry::kOwningGroup, group},
        {AclEntry::kMask, static_cast<std::uint16_t>(group | perm)},
        {AclEntry::kOthers, others},
    });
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
    folder_ = std::make_unique<AccountPermission>(path.substr(0, slash), uid, AclEntry::kExecute,
                                                  true);
  }
  file_ = std::make_unique<AccountPermission>(path, uid, AclEntry::kRead, false);
}

PrintFileAccess::~PrintFileAccess() {
  platform::ServiceIdentityScope as_service;
  file_.reset();
  folder_.reset();
}
