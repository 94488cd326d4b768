// The help book beside the program ("kt3_help.zip"), shown at a topic in one
// help window for the whole program.
//
// The help window belongs to no other window. Closing the window that asked
// for help leaves it open, and the next request, from any window, finds it
// or makes a new one: no request ever reaches a window that has gone.
//
// Each time it is shown for a window it stands beside that window (unless
// the person has moved or resized it since it was first placed: where the
// window manager first puts a new window, and the borders it adds, are not
// the person's doing), and while it is shown for a dialog it stays above
// that dialog, so a click in the dialog does not send it behind the main
// window.
//
// It stays usable beside a modal dialog, and leaves the dialog usable beside
// it. On GTK a modal dialog takes the input of every window of its window
// group, so the help window has a group of its own. wx's own answer to a
// modal dialog is not taken: it gives the help window a grab with an event
// loop of its own, so the dialog that asked could not be used, nor even get
// its Help click back, until help was closed. Without that grab wx would
// ignore the help window's close box while the dialog is open, so the help
// window answers its close requests itself.
#pragma once

#include <wx/gdicmn.h>

#include <string>

#include "ktjob/ilog.h"

namespace manager {

// Shows the book at `topic`; `owner` is the window that asks (a button or
// any window in a dialog will do). Throws Exception "Problem launching help
// file" (line 26, file "help") when the book is missing or cannot be shown.
void ShowHelpBook(int topic, WindowHandle owner);
// The same with the book at `book`.
void ShowHelpBook(const std::string& book, int topic, WindowHandle owner);

// The size a new help window asks for. A help page reads in a column at
// least kHelpPageLeastWidth wide; to give it that, the contents pane beside
// it is narrowed down to kHelpContentsLeastWidth, and the window is never
// narrower than kHelpLeastWidth (the two, the sash and the borders) on a
// display that is wider.
inline constexpr int kHelpWidth = 700;
inline constexpr int kHelpHeight = 560;
inline constexpr int kHelpPageLeastWidth = 300;
inline constexpr int kHelpContentsLeastWidth = 170;
inline constexpr int kHelpLeastWidth = 490;

// Where the help window goes on `display` (its usable area) so that it
// does not hide `owner` (the asking window's top-level window): to the
// owner's right where there is room for kHelpLeastWidth, else to its left,
// narrowed to the room. Where neither side has that room it stands at the
// display's left edge over the owner rather than go narrower: over no more
// than the owner's left half where that leaves it kHelpLeastWidth (a
// dialog's buttons stand at its right). A display narrower than that takes
// the window across its whole width.
wxRect PlaceHelpWindow(const wxRect& owner, const wxRect& display);

}  // namespace manager
