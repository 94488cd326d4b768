#include "manager/app/startup_checks.h"

#include <grp.h>
#include <unistd.h>

#include <algorithm>

#include "common/exception.h"
#include "manager/seams/seams.h"
#include "platform/root.h"
#include "platform/winerror.h"

namespace manager {
namespace {

constexpr int kStartPendingPolls = 100;
constexpr std::chrono::milliseconds kStartPendingPause{100};

std::vector<gid_t> GroupsOfThisProcess() {
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<std::size_t>(std::max(0, count)));
  groups.push_back(::getegid());
  return groups;
}

std::optional<gid_t> AdministratorsGroupId() {
  const std::string name = platform::AdministratorsGroup();
  struct group entry {};
  struct group* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::nullopt;
  }
  return found->gr_gid;
}

}  // namespace

bool IsAdministratorAccount(uid_t uid, const std::vector<gid_t>& groups,
                            std::optional<gid_t> admin_group) {
  if (uid == 0) return true;
  return admin_group &&
         std::find(groups.begin(), groups.end(), *admin_group) != groups.end();
}

bool IsAdministrator() {
  return IsAdministratorAccount(::geteuid(), GroupsOfThisProcess(), AdministratorsGroupId());
}

void ShowNotAdministrator() {
  CurrentSeams().prompts->ShowMessage(
      {kNotAdministratorText, L"Kestrune Error", Buttons::kOk, Icon::kError, nullptr});
}

void CheckService(WindowHandle owner) {
  Seams& seams = CurrentSeams();
  IServiceControl& service = *seams.service_control;
  ServiceState state = service.Query(kServiceName);
  if (state == ServiceState::kNotInstalled) {
    throw Exception(win::ERROR_SERVICE_DOES_NOT_EXIST, 26, L"servicemanager");
  }
  for (int i = 0; i < kStartPendingPolls && state == ServiceState::kStartPending; ++i) {
    seams.sleeper->Sleep(kStartPendingPause);
    state = service.Query(kServiceName);
  }
  if (state != ServiceState::kStopped) return;
  const Answer answer = seams.prompts->ShowMessage(
      {kStartQuestionText, L"Kestrune Error", Buttons::kYesNo, Icon::kNone, owner});
  if (answer != Answer::kYes) return;
  service.Start(kServiceName);
  seams.prompts->ShowMessage({kStartedText, L"Kestrune", Buttons::kOk, Icon::kNone, owner});
}

void LogWarningBox(const WindowHandle& owner, const std::wstring& text) {
  CurrentSeams().prompts->ShowMessage({text, L"Error", Buttons::kOk, Icon::kWarning, owner});
}

}  // namespace manager
