// wizlaunch: opens the add-printer-driver wizard and ends when it closes.
// It has no window of its own, reads no arguments, writes no files.
//
// A failure is shown in an error box, and also written to standard error,
// which is where it goes alone when there is no display for the box.
#include <wx/app.h>
#include <wx/init.h>
#include <wx/msgdlg.h>

#include <cstdio>

#include "platform/root.h"
#include "platform/root_setting.h"
#include "platform/text.h"
#include "wizlaunch/launcher.h"

namespace {

class LauncherApp final : public wxApp {
 public:
  bool OnInit() override { return true; }
};

}  // namespace

int main(int, char** argv) {
  platform::SetProgramFileMask();
  if (!platform::RootSettingUsable("wizlaunch")) return 1;
  // Every argument is ignored, the toolkit's own too: "--display" and its
  // kind would otherwise send the box elsewhere. The toolkit is given the
  // program's name alone.
  int toolkit_argc = 1;
  char* toolkit_argv[] = {argv[0], nullptr};
  wxApp::SetInstance(new LauncherApp);
  const bool gui = wxEntryStart(toolkit_argc, toolkit_argv) && wxTheApp->CallOnInit();

  const int code = wizlaunch::Launch(platform::ExecutableDir(), [gui](const std::wstring& text) {
    std::fprintf(stderr, "%s\n", platform::ToUtf8(text).c_str());
    if (gui) wxMessageBox(text, wizlaunch::kErrorCaption, wxOK | wxICON_ERROR);
  });

  if (gui) {
    wxTheApp->OnExit();
    wxEntryCleanup();
  }
  return code;
}
