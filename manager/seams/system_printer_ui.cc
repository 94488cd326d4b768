// The printer dialogs reached in this process: the platform's library is
// loaded from the program's folder for each call, as the system's printer
// interface library would be, and released afterwards.
#include "common/exception.h"
#include "common/libraryloader.h"
#include "manager/seams/system_seams.h"
#include "platform/printui/printui.h"
#include "platform/root.h"
#include "platform/text.h"

namespace manager {
namespace {

namespace pui = platform::printui;

LibraryLoader LoadPrintUi() {
  return LibraryLoader(platform::FromUtf8(platform::ExecutableDir() + "/" + pui::kLibraryName));
}

class PrintUiLibrary final : public IPrinterUi {
 public:
  void RunDriverWizard(WindowHandle owner) override {
    const LibraryLoader library = LoadPrintUi();
    auto entry = reinterpret_cast<pui::PrintUIEntryFunction>(library.GetProc(pui::kEntryName));
    entry(owner, nullptr, pui::kAddDriverCommand, pui::kShowDefault);
  }

  std::uint32_t InvokePrinterCommand(WindowHandle owner, std::uint32_t action,
                                     const std::wstring& printer_name) override {
    const LibraryLoader library = LoadPrintUi();
    auto command = reinterpret_cast<pui::InvokePrinterCommandFunction>(
        library.GetProc(pui::kPrinterCommandEntryName));
    return command(owner, action, printer_name.c_str());
  }
};

}  // namespace

IPrinterUi& SystemPrinterUi() {
  static PrintUiLibrary printer_ui;
  return printer_ui;
}

}  // namespace manager
