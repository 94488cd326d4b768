#include "wizlaunch/launcher.h"

#include <memory>

#include "common/exception.h"
#include "common/libraryloader.h"
#include "platform/printui/printui.h"
#include "platform/text.h"

namespace wizlaunch {
namespace {

// The library is looked for beside the program only; the error names it as
// the person knows it, without the folder.
std::unique_ptr<LibraryLoader> LoadPrintUi(const std::string& folder) {
  const std::wstring name = platform::FromUtf8(platform::printui::kLibraryName);
  try {
    return std::make_unique<LibraryLoader>(platform::FromUtf8(folder) + L"/" + name);
  } catch (const Exception&) {
    throw Exception(L"Unable to load library " + name);
  }
}

}  // namespace

int Launch(const std::string& folder, const std::function<void(const std::wstring&)>& show_error) {
  try {
    std::unique_ptr<LibraryLoader> library = LoadPrintUi(folder);
    auto entry = reinterpret_cast<platform::printui::PrintUIEntryFunction>(
        library->GetProc(platform::printui::kEntryName));
    // The wizard reports its own failures; its result is not looked at.
    entry(nullptr, nullptr, platform::printui::kAddDriverCommand, platform::printui::kShowDefault);
    return 0;
  } catch (const Exception& e) {
    show_error(e.Message());
    return static_cast<int>(e.Code());
  }
}

}  // namespace wizlaunch
