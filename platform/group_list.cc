#include "platform/group_list.h"

#include <grp.h>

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

}  // namespace platform
