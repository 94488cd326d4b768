// The driver wizard launcher's work: load the printer dialogs' library from
// a folder, find its command entry and run the add-printer-driver wizard.
#pragma once

#include <functional>
#include <string>

namespace wizlaunch {

// The caption of the launcher's error box.
inline constexpr const wchar_t* kErrorCaption = L"Add Driver Wizard";

// Runs the wizard from the library in `folder` and returns the program's
// exit code: 0 after the wizard closed, and 0 as well when the library
// cannot be loaded; the Windows error when the entry is missing. Every
// failure is handed to `show_error` with its text ("Unable to load library "
// + the library's name, or the entry's error text).
int Launch(const std::string& folder, const std::function<void(const std::wstring&)>& show_error);

}  // namespace wizlaunch
