// Driver support without a window: installing a printer driver through the
// add-printer-driver wizard, and what "Add New" selects afterwards.
//
// The wizard runs in the manager's own process: this platform has no split
// of word sizes between the manager and the system's printer dialogs, so the
// launcher wizlaunch is never started by the manager.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ktjob/ilog.h"

namespace manager {

// The one text of every failure to run the wizard.
inline constexpr const wchar_t* kDriverWizardFailure =
    L"Unable to launch the 'Add Printer Driver Wizard' on this platform, manual installation "
    L"required.";

// The window the wizard runs over: disabled while it runs, then enabled
// again and given the keyboard focus.
struct ParentWindow {
  WindowHandle handle = nullptr;
  std::function<void(bool enabled)> enable;
  std::function<void()> focus;
};

// Runs the wizard modally for the parent, in process. Every failure shows
// kDriverWizardFailure in a box captioned "Message"; never throws.
void InstallPrinterDriver(const ParentWindow& parent);
// The wizard itself; throws Exception on failure.
void RunDriverWizardInProcess(WindowHandle parent);

// What "Add New" selects: the first name of `after`, in its order, that
// `before` lacks, when the list grew; nothing when it did not (the combo box
// is then left as it was).
std::optional<std::wstring> DriverAddedBy(const std::vector<std::wstring>& before,
                                          const std::vector<std::wstring>& after);

// "Add New": lists the usable drivers, installs one through the wizard and
// lists them again. Answers the new list and the name to select when the
// list grew; nothing when it did not.
struct AddedDriver {
  std::vector<std::wstring> drivers;
  std::wstring select;
};
std::optional<AddedDriver> AddNewDriver(const ParentWindow& parent);

}  // namespace manager
