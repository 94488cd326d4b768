#include "manager/commands/driver_support.h"

#include <algorithm>

#include "common/drivers.h"
#include "common/exception.h"
#include "manager/seams/seams.h"

namespace manager {
namespace {

void ShowFailure() {
  CurrentSeams().prompts->ShowMessage({kDriverWizardFailure, L"Message", Buttons::kOk, Icon::kNone});
}

}  // namespace

void RunDriverWizardInProcess(WindowHandle parent) {
  CurrentSeams().printer_ui->RunDriverWizard(parent);
}

void InstallPrinterDriver(const ParentWindow& parent) {
  if (parent.enable) parent.enable(false);
  try {
    RunDriverWizardInProcess(parent.handle);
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
