// What a person's keyboard and the window manager send a window, delivered
// the way GTK receives them, so that the test meets the window's own
// handling of them (wx's, GTK's) rather than a call that skips it; and how
// the window manager stacks the windows.
#pragma once

#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <string>
#include <vector>

namespace kttest {

// Presses and releases a key (a GDK key value such as GDK_KEY_Escape) in the
// top-level window of `window`: GTK hands it to that window's focused
// control, as from the keyboard.
void PressKey(wxWindow& window, unsigned key);

// Sends the top-level window of `window` the request to close that a window
// manager sends for its close box and for Alt+F4 (WM_DELETE_WINDOW), through
// the display.
void RequestClose(wxWindow& window);

// Waits until the window manager has put the top-level window of `window`
// on the screen (mapped it, listed it among its windows and placed it: it
// has stopped moving); answers whether it has. Only under a window manager.
bool OnScreen(wxWindow& window);

// Moves the top-level window of `window` to `position` once the window
// manager has put it on the screen (where the manager chose: it places a new
// window itself); answers whether the window stands there and stays.
bool PlaceOnScreen(wxWindow& window, const wxPoint& position);

// Runs events until GTK has laid out and drawn the top-level window of
// `window` anew, so that the sizes wx gave its controls before the call
// have reached GTK's widgets (and whatever GTK had to say of them has been
// written); answers whether it has.
bool LaidOut(wxWindow& window);

// Whether the window manager stacks the top-level window of `upper` above
// that of `lower`, as it lists its windows (_NET_CLIENT_LIST_STACKING);
// false when it does not list both.
bool StandsAbove(wxWindow& upper, wxWindow& lower);

// How a person leaves a dialog without pressing any of its buttons.
enum class Dismissal { kEscape, kCloseRequest };

// While it lives, ends every modal dialog once it is on the screen the way
// given, and records how it went. A dialog that does not end when dismissed
// would keep a person waiting: it is ended with wxID_ABORT and counted in
// `ignored`.
class DialogDismisser final : public wxModalDialogHook {
 public:
  explicit DialogDismisser(Dismissal how);
  ~DialogDismisser() override;

  std::vector<std::wstring> titles;  // of the dialogs dismissed, in order
  int ignored = 0;

 protected:
  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog*) override;

 private:
  void Dismiss(wxDialog& dialog);

  Dismissal how_;
  wxDialog* entered_ = nullptr;
};

}  // namespace kttest
