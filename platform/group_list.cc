#include "platform/group_list.h"

#include <grp.h>
#include <pwd.h>

#include <algorithm>

namespace platform {

bool GroupListOf(const char* user_name, gid_t primary, std::vector<gid_t>* groups) {
  // Most accounts belong to few groups; getgrouplist says how many there
  // are when the first guess is short, and the second call then fits.
  int count = 64;
  groups->assign(static_cast<std::size_t>(count), 0);
  if (getgrouplist(user_name, primary, groups->data(), &count) < 0) {
    groups->assign(static_cast<std::size_t>(count), 0);
    if (getgrouplist(user_name, primary, groups->data(), &count) < 0) {
      groups->clear();
      return false;
    }
  }
  groups->resize(static_cast<std::size_t>(count));
  return true;
}

bool IsMemberOf(uid_t uid, gid_t group) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return false;
  }
  std::vector<gid_t> groups;
  return found->pw_gid == group || (GroupListOf(found->pw_name, found->pw_gid, &groups) &&
                                    std::find(groups.begin(), groups.end(), group) != groups.end());
}

}  // namespace platform
