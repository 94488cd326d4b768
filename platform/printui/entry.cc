// The library's two exported entries. Everything else is hidden, so that
// the library's own copies of the platform code never stand in for a
// program's.
#include <wx/app.h>
#include <wx/init.h>

#include <memory>
#include <string>

#include "platform/printui/driver_wizard.h"
#include "platform/printui/preferences_dialog.h"
#include "platform/printui/printui.h"
#include "platform/printui/properties_dialog.h"
#include "platform/printui/test_page.h"

namespace platform::printui {
namespace {

// An application object for a caller that runs no wx of its own.
class EntryApp final : public wxApp {
 public:
  bool OnInit() override { return true; }
};

// Starts wx for the length of a call when the process has not started it;
// `ok()` is false when there is no display to start it on.
class GuiForCall {
 public:
  GuiForCall() {
    if (wxTheApp != nullptr) return;
    wxApp::SetInstance(new EntryApp);
    static char name[] = "printui";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    started_ = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    ok_ = started_;
  }
  ~GuiForCall() {
    if (!started_) return;
    wxTheApp->OnExit();
    wxEntryCleanup();
  }
  GuiForCall(const GuiForCall&) = delete;
  GuiForCall& operator=(const GuiForCall&) = delete;
  bool ok() const { return ok_; }

 private:
  bool started_ = false;
  bool ok_ = true;
};

// ERROR_NOT_READY: no display to show the dialogs on.
constexpr std::uint32_t kNoDisplay = 21;

}  // namespace
}  // namespace platform::printui

namespace pui = platform::printui;

extern "C" std::uint32_t PrintUIEntryW(
    void* window, void*, const wchar_t* command_line, int) {
  if (command_line == nullptr || std::wstring(command_line) != pui::kAddDriverCommand) {
    return win::ERROR_INVALID_PARAMETER;
  }
  pui::GuiForCall gui;
  if (!gui.ok()) return pui::kNoDisplay;
  pui::AddPrinterDriverWizard wizard(static_cast<wxWindow*>(window));
  (void)wizard.Run();
  return 0;
}

extern "C" std::uint32_t InvokePrinterCommand(
    void* owner, std::uint32_t action, const wchar_t* printer_name) {
  const std::wstring name = printer_name ? printer_name : L"";
  if (action == pui::kPrintActionTestPage) return pui::PrintTestPage(name);
  if (action != pui::kPrintActionProperties && action != pui::kPrintActionDocumentDefaults) {
    return win::ERROR_INVALID_PARAMETER;
  }
  pui::GuiForCall gui;
  if (!gui.ok()) return pui::kNoDisplay;
  auto* parent = static_cast<wxWindow*>(owner);
  return action == pui::kPrintActionProperties ? pui::ShowPrinterProperties(parent, name)
                                               : pui::ShowPrintingPreferences(parent, name);
}
