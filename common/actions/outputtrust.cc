#include "common/actions/outputtrust.h"

#include <cstddef>
#include <vector>

#include "common/jobaccess.h"
#include "common/mangle.h"
#include "common/path.h"
#include "platform/text.h"

namespace {

thread_local bool t_joint = false;

// The components of a path as the walk counts them: without empty ones and
// ".".
std::size_t CountComponents(const std::wstring& path) {
  std::size_t count = 0;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find(L'/', begin);
    if (end == std::wstring::npos) end = path.size();
    if (end > begin && path.compare(begin, end - begin, L".") != 0) ++count;
    begin = end + 1;
  }
  return count;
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
  if (t_joint) return {};
  platform::PathTrust trust =
      platform::PathTrust::ForJobOwner(platform::ToUtf8(JobText(job, &Ijob::get_UserName)));
  if (trust.ordinary) trust.owner_folders = UserNameFolders(configured_path, job);
  return trust;
}

JointJobScope::JointJobScope(bool joint) : was_(t_joint) { t_joint = t_joint || joint; }

JointJobScope::~JointJobScope() { t_joint = was_; }
