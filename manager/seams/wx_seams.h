// The seams as the program fills them: wx's message boxes, file and folder
// choosers, progress dialog, the desktop's launchers, the help book
// (help_book.h), the clipboard, and the service control of this machine. The
// program installs them once in its start-up (a WxSeams held by App); tests install
// fakes instead.
#pragma once

#include <wx/toplevel.h>

#include <memory>

#include "manager/seams/seams.h"

namespace manager {

// Owns one adapter of each seam and installs them while it lives.
class WxSeams {
 public:
  WxSeams();
  ~WxSeams();
  WxSeams(const WxSeams&) = delete;
  WxSeams& operator=(const WxSeams&) = delete;

 private:
  struct Adapters;
  std::unique_ptr<Adapters> adapters_;
  std::unique_ptr<ScopedSeams> scope_;
};

// Gives a progress dialog (the printer commands', Restore's) its size of
// 350 x 150 pixels where wx placed it (centred over its owner), moves it 75
// pixels left and 50 up from there, and shows it. The size is also its
// least: wx widens the dialog for a message longer than it has room for, so
// no message is cut, and never shrinks it back.
inline constexpr int kProgressWidth = 350;
inline constexpr int kProgressHeight = 150;
inline constexpr int kProgressShiftLeft = 75;
inline constexpr int kProgressShiftUp = 50;
void PlaceProgressDialog(wxTopLevelWindow& dialog);

}  // namespace manager
