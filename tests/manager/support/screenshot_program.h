// The frame of the programs that photograph manager windows for a person to
// look at (never compared pixel by pixel). They run under a private X server,
// with a window manager or without; each window is shown at the screen's
// corner and the picture is that corner of the screen, with the window's
// title bar and borders where there are any.
#pragma once

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/window.h>

#include <functional>
#include <string>

namespace kttest {

// Shows `window` at the screen's corner, lets it draw itself, writes that
// part of the screen (the window with its frame: wx counts the frame in the
// window's size) to `file` (PNG) and prints the file's name and size.
void Photograph(wxWindow& window, const std::string& file);

// Lets the windows draw themselves and the window manager place them, as
// long as a picture needs.
void PumpForPicture();

// Writes that area of the screen to `file` (PNG) and prints the file's name
// and size. Safe from any thread: it runs a program and touches no window.
void CaptureScreen(const wxRect& area, const std::string& file);

// While it lives, every modal dialog is started (its validators fill it),
// handed to `shoot` instead of waiting for a person, and ended with Cancel.
class DialogCamera final : public wxModalDialogHook {
 public:
  explicit DialogCamera(std::function<void(wxDialog&)> shoot) : shoot_(std::move(shoot)) { Register(); }
  ~DialogCamera() override { Unregister(); }

 protected:
  int Enter(wxDialog* dialog) override {
    dialog->InitDialog();
    shoot_(*dialog);
    dialog->Hide();
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}

 private:
  std::function<void(wxDialog&)> shoot_;
};

// The program's main: one argument, the folder for the pictures; starts wx
// on the display, runs `take` with the folder, and ends wx. Exit code 2 for
// a wrong command line, 1 when wx cannot start on the display.
int RunScreenshotProgram(int argc, char** argv, const char* program,
                         const std::function<void(const std::string& folder)>& take);

}  // namespace kttest
