#include "manager/seams/help_frame.h"

namespace manager {

// ---- HelpFrame -----------------------------------------------------------------

wxRect HelpFrame::Outer(const GdkEventConfigure& event) const {
  return wxRect(event.x - m_decorSize.left, event.y - m_decorSize.top,
                event.width + m_decorSize.left + m_decorSize.right,
                event.height + m_decorSize.top + m_decorSize.bottom);
}

void HelpFrame::SetLeastWidth(int width) {
  least_width_ = width;
  SetMinSize(wxSize(width, -1));
}

void HelpFrame::PlaceAt(const wxRect& place) {
  // Help placed at its least width stood 2 pixels wider than placed: the
  // least width is given again, with the borders wx knows now.
  SetMinSize(wxSize(least_width_, -1));
  SetSize(place);
  // The move wx leaves out where it thinks the window stands already, as a
  // new window at the display's corner does: the window manager would then
  // place it where it likes.
  gtk_window_move(GTK_WINDOW(GetHandle()), place.x, place.y);
}

// A client size of its own keeps wx from holding the first show back:
// realised meanwhile at 2 x 1 pixels (GTK warnings for the toolbar), the
// window lost the place it was given and opened at the screen's corner.
void HelpFrame::ShowAtOnce() { SetClientSize(GetClientSize()); }

// Until another window was framed, wx took any window that moved to stand
// 20 pixels off (help was placed by that), and held the next help window's
// show back.
bool HelpFrame::Destroy() {
  g_signal_handlers_disconnect_matched(
      GetHandle(), static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
      g_signal_lookup("property-notify-event", GTK_TYPE_WIDGET), 0, nullptr, nullptr, this);
  return wxHtmlHelpFrame::Destroy();
}

// ---- HelpPlacement -------------------------------------------------------------

void HelpPlacement::Place(HelpFrame& frame, const wxRect& place) {
  placed_ = place;
  answered_ = false;
  frame.PlaceAt(place);
}

bool HelpPlacement::OnMapped() {
  mapped_ = true;
  return Judge();
}

bool HelpPlacement::OnConfigured(const wxRect& now) {
  stands_ = now;
  return Judge();
}

bool HelpPlacement::Judge() {
  if (!mapped_ || stands_.IsEmpty()) return false;
  if (stands_ == placed_) {
    answered_ = true;
    return false;
  }
  if (answered_) {
    moved_ = true;
    return false;
  }
  if (placed_again_) return false;  // its answer is still to come
  placed_again_ = true;
  return true;
}

}  // namespace manager
