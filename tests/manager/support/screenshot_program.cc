#include "tests/manager/support/screenshot_program.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kttest {

// Long enough for GTK to finish drawing a window that was just shown or
// whose page just changed (shorter waits catch buttons half drawn).
void PumpForPicture() {
  for (int i = 0; i < 200; ++i) {
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

namespace {

class ScreenshotApp final : public wxApp {
 public:
  bool OnInit() override { return true; }
};

}  // namespace

void Photograph(wxWindow& window, const std::string& file) {
  window.Move(0, 0);
  window.Show();
  window.Raise();
  window.Refresh();
  window.Update();
  PumpForPicture();
  CaptureScreen(wxRect(wxPoint(0, 0), window.GetSize()), file);
}

void CaptureScreen(const wxRect& area, const std::string& file) {
  const std::string command = "import -window root -crop " + std::to_string(area.width) + "x" +
                              std::to_string(area.height) + "+" + std::to_string(area.x) + "+" +
                              std::to_string(area.y) + " +repage " + file;
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not take %s\n", file.c_str());
  std::printf("%s (%d x %d)\n", file.c_str(), area.width, area.height);
}

int RunScreenshotProgram(int argc, char** argv, const char* program,
                         const std::function<void(const std::string& folder)>& take) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", program);
    return 2;
  }
  wxApp::SetInstance(new ScreenshotApp);
  int wx_argc = 1;
  if (!wxEntryStart(wx_argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "wx could not be started on this display.\n");
    return 1;
  }
  wxInitAllImageHandlers();
  take(argv[1]);
  wxTheApp->OnExit();
  wxEntryCleanup();
  return 0;
}

}  // namespace kttest
