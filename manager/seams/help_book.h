// The help book beside the program ("kt3_help.zip"), shown at a topic in one
// help window for the whole program.
//
// The help window belongs to no other window. Closing the window that asked
// for help leaves it open, and the next request, from any window, finds it
// or makes a new one: no request ever reaches a window that has gone.
//
// It stays usable beside a modal dialog, and leaves the dialog usable beside
// it. On GTK a modal dialog takes the input of every window of its window
// group, so the help window has a group of its own. wx's own answer to a
// modal dialog is not taken: it gives the help window a grab with an event
// loop of its own, so the dialog that asked could not be used, nor even get
// its Help click back, until help was closed.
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

// The size a new help window asks for, and the least width it takes to
// stand beside its owner rather than over it.
inline constexpr int kHelpWidth = 700;
inline constexpr int kHelpHeight = 560;
inline constexpr int kHelpLeastWidth = 360;

// Where a new help window goes on `display` (its usable area) so that it
// does not hide `owner` (the asking window's top-level window): to the
// owner's right where there is room, else to its left, narrowed to the room
// but never below kHelpLeastWidth. Where neither side has room it stands at
// the display's left edge, over no more than the owner's left half (narrowed
// down to kHelpLeastWidth): a dialog's buttons stand at its right.
wxRect PlaceHelpWindow(const wxRect& owner, const wxRect& display);

}  // namespace manager
