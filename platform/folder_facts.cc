#include "platform/folder_facts.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_access.h"
#include "platform/root.h"

namespace platform {
namespace {

// Whether writing the folder through its group, or through a group entry,
// gives it to others: any group but root's and the administrators' (looked
// up once by the caller: the lookup reads the group database).
bool IsOthersGroup(gid_t group, gid_t administrators) {
  return group != 0 && group != administrators;
}

// Whether an entry of the folder's access ACL lets someone other than root
// and the owner write it.
bool AclSharesFolder(const struct stat& folder, const std::vector<AclEntry>& acl,
                     gid_t administrators) {
  const auto others = [administrators](gid_t group) {
    return IsOthersGroup(group, administrators);
  };
  for (const AclEntry& entry : acl) {
    if ((entry.permissions & AclEntry::kWrite) == 0) continue;
    if ((entry.tag == AclEntry::kUser && entry.id != 0 && entry.id != folder.st_uid) ||
        (entry.tag == AclEntry::kGroup && others(entry.id)) ||
        (entry.tag == AclEntry::kOwningGroup && others(folder.st_gid))) {
      return true;
    }
  }
  return false;
}

// The permissions of the ACL's entry with the tag, through its mask where
// the entry is one the mask bounds; `otherwise` when it has no such entry.
std::uint16_t AclPermissions(const std::vector<AclEntry>& acl, std::uint16_t tag,
                             std::uint16_t otherwise) {
  std::uint16_t permissions = otherwise;
  std::uint16_t mask = 7;
  for (const AclEntry& entry : acl) {
    if (entry.tag == tag) permissions = entry.permissions;
    if (entry.tag == AclEntry::kMask) mask = entry.permissions;
  }
  return tag == AclEntry::kOwningGroup ? permissions & mask : permissions;
}

// Whether the shared folder is a team folder (see the header). The group's
// bits are the access ACL's mask, so its owning-group entry must write too.
bool IsTeamFolder(int folder, const struct stat& st, const std::vector<AclEntry>& acl,
                  gid_t administrators) {
  if ((st.st_mode & S_ISGID) == 0 || (st.st_mode & S_IWGRP) == 0 ||
      !IsOthersGroup(st.st_gid, administrators) ||
      (AclPermissions(acl, AclEntry::kOwningGroup, AclEntry::kWrite) & AclEntry::kWrite) == 0) {
    return false;
  }
  std::string defaults;
  if (!ReadDefaultAcl(folder, &defaults)) return false;
  return defaults.empty() ||
         (AclPermissions(ParseAcl(defaults), AclEntry::kOwningGroup, 0) & AclEntry::kRead) != 0;
}

}  // namespace

bool ReadFolderFacts(int folder, FolderFacts* facts, uid_t ordinary) {
  *facts = FolderFacts{};
  if (::fstat(folder, &facts->st) != 0) return false;
  const struct stat& st = facts->st;
  facts->privileged_owner = st.st_uid != ordinary && IsAdministratorAccount(st.st_uid);
  facts->shared = (st.st_mode & S_IWOTH) != 0;
  // The group's bits are the ACL's mask where it has one, which bounds
  // every named entry and the owning group's: without its write, no one
  // else writes, and neither the ACL nor the group database is read. A
  // team folder's group writes it.
  if ((st.st_mode & S_IWGRP) != 0) {
    std::string bytes;
    if (!ReadAccessAcl(folder, &bytes)) {
      facts->shared = facts->accounts_may_change = true;
      return true;
    }
    const gid_t administrators = AdministratorsGroupId();
    const std::vector<AclEntry> acl = ParseAcl(bytes);
    facts->shared = facts->shared || (acl.empty() ? IsOthersGroup(st.st_gid, administrators)
                                                  : AclSharesFolder(st, acl, administrators));
    facts->team = facts->shared && IsTeamFolder(folder, st, acl, administrators);
  }
  facts->accounts_may_change = facts->shared || !facts->privileged_owner;
  return true;
}

}  // namespace platform
