// POSIX ACLs for tests that give files and folders named readers and
// writers without the acl library: the entries of platform/file_access.h,
// stored with AclBytes.
#pragma once

#include <sys/xattr.h>

#include <string>

#include "platform/file_access.h"

namespace kttest {

using platform::AclBytes;
using platform::AclEntry;

// Gives path the access ACL (default false) or the default ACL (true);
// false where the file system keeps no ACLs.
inline bool SetAcl(const std::string& path, const std::string& acl, bool default_acl = false) {
  const char* name = default_acl ? "system.posix_acl_default" : "system.posix_acl_access";
  return ::setxattr(path.c_str(), name, acl.data(), acl.size(), 0) == 0;
}

}  // namespace kttest
