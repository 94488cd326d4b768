#include "common/actions/outputtrust.h"

#include <cstddef>
#include <optional>
#include <vector>

#include "common/jobaccess.h"
#include "common/mangle.h"
#include "common/path.h"
#include "platform/path_walk.h"
#include "platform/text.h"

namespace {

// The account looked up last on the thread, while a JobOwnerLookup lasts.
struct LookedUp {
  std::string name;
  platform::PathTrust trust;
};
thread_local std::optional<std::optional<LookedUp>> t_looked_up;

platform::PathTrust TrustOf(const std::string& account) {
  if (!t_looked_up) return platform::PathTrust::ForJobOwner(account);
  std::optional<LookedUp>& last = *t_looked_up;
  if (!last || last->name != account) last = LookedUp{account, platform::PathTrust::ForJobOwner(account)};
  return last->trust;
}

std::size_t CountComponents(const std::wstring& path) {
  return platform::CountPathComponents(platform::ToUtf8(path));
}

// The indexes of the expanded path's components that the configured path's
// "?UN?" folders give. A job's values cannot add folders (ManglePath), so
// the expanded path up to such a component ends with it; a user name that
// gives no component gives no folder.
std::vector<std::size_t> UserNameFolders(const std::wstring& configured, Ijob* job) {
  std::vector<std::size_t> folders;
  std::size_t begin = 0;
  for (std::size_t end; (end = configured.find_first_of(L"/\\", begin)) != std::wstring::npos;
       begin = end + 1) {
    if (configured.compare(begin, end - begin, L"?UN?") != 0) continue;
    const std::size_t before = CountComponents(CleanPath(ManglePath(configured.substr(0, begin), job)));
    const std::size_t through = CountComponents(CleanPath(ManglePath(configured.substr(0, end), job)));
    if (through > before) folders.push_back(through - 1);
  }
  return folders;
}

}  // namespace

platform::PathTrust OutputTrust(Ijob* job, const std::wstring& configured_path) {
  platform::PathTrust trust = TrustOf(platform::ToUtf8(JobAccount(job)));
  trust.owner_folders = UserNameFolders(configured_path, job);
  return trust;
}

JobOwnerLookup::JobOwnerLookup() : outermost_(!t_looked_up) {
  if (outermost_) t_looked_up.emplace();
}

JobOwnerLookup::~JobOwnerLookup() {
  if (outermost_) t_looked_up.reset();
}
