// The help window of the help book (help_book.h) as the program shows it,
// and where it stands: placed by the program, answered by the window
// manager, moved by the person.
//
// Three habits of wx on GTK under a window manager are undone here. wx
// keeps the frame it last heard of from the window manager for every
// window with a title bar, and the window manager's last word on a window
// it lets go is a frame of nothing; wx then holds a window's first show
// back and lays it out at 2 x 1 pixels meanwhile (GTK warnings), and takes
// any window that moves to stand off by the frame. It leaves out a move to
// where it thinks a window stands already. And it widens a least width
// that equals the window's width by the borders it learns of later.
#pragma once

#include <gtk/gtk.h>
#include <wx/html/helpfrm.h>

namespace manager {

// The help window as wx makes it, without the grab wx gives it while a
// modal dialog is open.
class HelpFrame final : public wxHtmlHelpFrame {
 public:
  using wxHtmlHelpFrame::wxHtmlHelpFrame;
  void AddGrab() override {}

  // The window's rectangle with its borders (as wx counts it) where a
  // configure event puts its client area.
  wxRect Outer(const GdkEventConfigure& event) const;

  // The least width of the window, with its borders.
  void SetLeastWidth(int width);

  // Puts the window at `place` (its rectangle with borders).
  void PlaceAt(const wxRect& place);

  // Shows the window at once at the size it has now, whatever frame wx
  // last heard of; not held back, it keeps the place it was given.
  void ShowAtOnce();

  // A closing help window hears no more of its frame: the frame of
  // nothing the window manager gives it last would be wx's for every
  // other window.
  bool Destroy() override;

 private:
  int least_width_ = -1;
};

// Where the help window was placed, and whether the person has moved or
// resized it since. The window manager answers a placement with a
// configure event; until it has answered, a window that stands elsewhere
// was put there by the window manager (its own first placement, the
// borders it adds), never by the person. Its first word on a new window
// comes with the map, often just before it: the window is placed again
// then if it stands elsewhere, once.
class HelpPlacement {
 public:
  // Puts `frame` at `place` (its rectangle with borders).
  void Place(HelpFrame& frame, const wxRect& place);
  void PlaceAgain(HelpFrame& frame) { Place(frame, placed_); }

  bool MovedByPerson() const { return moved_; }

  // The window manager has put the window on the screen, or said where it
  // stands (`now`, with its borders). Each answers whether the window is to
  // be placed again (PlaceAgain).
  bool OnMapped();
  bool OnConfigured(const wxRect& now);

 private:
  bool Judge();

  wxRect placed_;
  wxRect stands_;              // where the window manager last said it stands
  bool mapped_ = false;
  bool answered_ = false;      // the window manager has put it at placed_
  bool placed_again_ = false;  // since the map
  bool moved_ = false;         // by the person, since it was first placed
};

}  // namespace manager
