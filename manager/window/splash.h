// The splash picture and its window. The same window is the start-up splash
// (it closes itself after 3 seconds) and the About box (it stays until
// clicked); a click closes either.
#pragma once

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <memory>
#include <string>

#include "platform/version.h"

namespace manager {

// The maker's notice drawn at the bottom left of the picture.
inline constexpr const wchar_t* kSplashNotice = L"Copyright \u00A9 Hollinby. All rights reserved.";

// "Build 3.0.27": the major, minor and fourth parts of a file version.
std::wstring BuildText(const platform::FileVersion& version);

// The face the splash texts are drawn in.
inline constexpr const wchar_t* kSplashFace = L"Arial";

// `base` in the splash texts' face, 9 points, bold. Where the machine has no
// such face the toolkit's sans face stands in.
wxFont SplashFont(const wxFont& base);

// The splash picture with the notice and the program's build text
// ("Build 3.0.27") drawn on it once.
class SplashBitmap final : public wxBitmap {
 public:
  // The version of the running program.
  SplashBitmap();
  explicit SplashBitmap(const platform::FileVersion& version);
};

class SplashScreen2 final : public wxFrame {
 public:
  // Creates, centres and shows the window over `parent`; with
  // `close_automatically` its timer closes it after 3 seconds.
  SplashScreen2(wxWindow* parent, bool close_automatically,
                std::shared_ptr<SplashBitmap> picture);

  static constexpr int kTimerId = 1000;
  static constexpr int kCloseAfterMs = 3000;

  bool HasTimer() const { return timer_ != nullptr; }

 private:
  void OnMotion(wxMouseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnTimer(wxTimerEvent& event);

  wxWindow* parent_;
  std::shared_ptr<SplashBitmap> picture_;
  std::shared_ptr<wxTimer> timer_;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace manager
