#include "manager/commands/driver_support.h"

#include <algorithm>

#include "common/drivers.h"
#include "common/exception.h"
#include "manager/seams/seams.h"
#include "platform/error.h"
#include "platform/process.h"
#include "platform/root.h"

namespace manager {
namespace {

constexpr unsigned kLineStartWizLaunch = 135;
constexpr const char* kWizLaunchName = "wizlaunch";

void ShowFailure() {
  CurrentSeams().prompts->ShowMessage({kDriverWizardFailure, L"Message", Buttons::kOk, Icon::kNone});
}

}  // namespace

void RunDriverWizardInProcess(WindowHandle parent) {
  CurrentSeams().printer_ui->RunDriverWizard(parent);
}

void StartWizLaunch() {
  const std::string path = platform::ExecutableDir() + "/" + kWizLaunchName;
  std::unique_ptr<platform::Process> launcher = platform::Process::Start(path, {path});
  if (!launcher) throw Exception(platform::GetLastError(), kLineStartWizLaunch, L"drivers");
  // The wizard may stay open as long as the person likes; a wait that fails
  // is reported rather than retried, or the frame would stay disabled.
  using WaitResult = platform::Process::WaitResult;
  WaitResult result;
  while ((result = launcher->WaitForExit(60 * 60 * 1000)) == WaitResult::kTimeout) {
  }
  if (result == WaitResult::kFailed) {
    throw Exception(platform::GetLastError(), kLineStartWizLaunch, L"drivers");
  }
}

void InstallPrinterDriver(const ParentWindow& parent) {
  if (parent.enable) parent.enable(false);
  try {
    if (kStartsWizLaunch) {
      StartWizLaunch();
    } else {
      RunDriverWizardInProcess(parent.handle);
    }
  } catch (...) {
    ShowFailure();
  }
  if (parent.enable) parent.enable(true);
  if (parent.focus) parent.focus();
}

std::optional<std::wstring> DriverAddedBy(const std::vector<std::wstring>& before,
                                          const std::vector<std::wstring>& after) {
  if (after.size() <= before.size()) return std::nullopt;
  for (const std::wstring& name : after) {
    if (std::find(before.begin(), before.end(), name) == before.end()) return name;
  }
  return std::nullopt;
}

std::optional<AddedDriver> AddNewDriver(const ParentWindow& parent) {
  const Drivers before;
  InstallPrinterDriver(parent);
  const Drivers after;
  std::optional<std::wstring> added = DriverAddedBy(before.Names(), after.Names());
  if (!added) return std::nullopt;
  return AddedDriver{after.Names(), *added};
}

}  // namespace manager
