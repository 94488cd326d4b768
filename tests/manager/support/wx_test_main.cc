// The main of every manager test program: starts wx once for the process,
// runs the tests, and shuts wx down.
//
// A failed wx assertion fails the running test (with wx's file, line and
// condition) instead of opening a box that nobody will close. Listing the
// tests (ctest's discovery) needs no display, so wx is not started for it.
//
// The program waits for the display to take a connection before wx starts
// (see display_hold.h).
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>

#include "tests/manager/support/display_hold.h"

namespace {

// An application object without a window of its own: tests create theirs.
class TestApp final : public wxApp {
 public:
  bool OnInit() override { return true; }
  // Keeps the process alive while a test has no top window left.
  int OnRun() override { return 0; }
};

void FailTestOnAssert(const wxString& file, int line, const wxString& function,
                      const wxString& condition, const wxString& message) {
  ADD_FAILURE_AT(file.utf8_str().data(), line)
      << "wx assertion failed in " << function.utf8_str().data() << ": "
      << condition.utf8_str().data() << " " << message.utf8_str().data();
}

bool ListingOnly() { return GTEST_FLAG_GET(list_tests); }

// Log messages of wx go to standard error rather than into boxes that
// nobody closes.
void LogToStandardError() { delete wxLog::SetActiveTarget(new wxLogStderr); }

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (ListingOnly()) return RUN_ALL_TESTS();

  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "The manager's tests need a display: run them under xvfb-run -a.\n");
    return 1;
  }
  LogToStandardError();  // also why wx could not start
  {
    kttest::DisplayHold display;
    if (std::getenv("DISPLAY") && !display.Open(std::chrono::seconds(60))) {
      std::fprintf(stderr, "The display %s takes no connection.\n", std::getenv("DISPLAY"));
      return 1;
    }
    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
      std::fprintf(stderr, "wx could not be started on this display.\n");
      return 1;
    }
  }
  // The start put a target of its own in place.
  LogToStandardError();
  wxSetAssertHandler(FailTestOnAssert);

  const int result = RUN_ALL_TESTS();

  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
