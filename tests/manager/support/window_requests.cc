#include "tests/manager/support/window_requests.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>

#include <algorithm>
#include <vector>

#include "tests/manager/support/event_pump.h"

// Last: Xlib's macros (None, Bool, Status) would rename what follows them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace kttest {
namespace {

GtkWidget* TopLevelWidget(wxWindow& window) {
  return static_cast<GtkWidget*>(wxGetTopLevelParent(&window)->GetHandle());
}

Window TopLevelXid(wxWindow& window) {
  GdkWindow* native = gtk_widget_get_window(TopLevelWidget(window));
  return native ? GDK_WINDOW_XID(native) : 0;
}

// The window manager's windows from the bottom of the stack to its top.
std::vector<Window> Stacking() {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  std::vector<Window> windows;
  if (XGetWindowProperty(display, DefaultRootWindow(display),
                         XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False), 0, 4096, False,
                         XA_WINDOW, &type, &format, &count, &left, &data) == Success &&
      data != nullptr) {
    const auto* listed = reinterpret_cast<const Window*>(data);
    windows.assign(listed, listed + count);
  }
  if (data != nullptr) XFree(data);
  return windows;
}

// Whether the window manager manages the top-level window of `window`.
bool Managed(wxWindow& window) {
  const std::vector<Window> stack = Stacking();
  return std::find(stack.begin(), stack.end(), TopLevelXid(window)) != stack.end();
}

void SendKeyEvent(GdkWindow* target, GdkEventType type, unsigned key) {
  GdkDisplay* display = gdk_window_get_display(target);
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(target));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = key;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), key, &keys, &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Ends the dialog the way `how` says once it is on the screen; answers
// whether it ended.
bool DismissShown(wxDialog& dialog, Dismissal how) {
  auto* widget = static_cast<GtkWidget*>(dialog.GetHandle());
  EXPECT_TRUE(PumpEventsUntil([widget] { return gtk_widget_get_mapped(widget); }));
  if (how == Dismissal::kEscape) {
    PressKey(dialog, GDK_KEY_Escape);
  } else {
    RequestClose(dialog);
  }
  return PumpEventsUntil([&dialog] { return !dialog.IsModal(); }, std::chrono::seconds(10));
}

}  // namespace

void PressKey(wxWindow& window, unsigned key) {
  GdkWindow* target = gtk_widget_get_window(TopLevelWidget(window));
  ASSERT_NE(target, nullptr) << "the window is not on the screen";
  SendKeyEvent(target, GDK_KEY_PRESS, key);
  SendKeyEvent(target, GDK_KEY_RELEASE, key);
}

void RequestClose(wxWindow& window) {
  GdkWindow* target = gtk_widget_get_window(TopLevelWidget(window));
  ASSERT_NE(target, nullptr) << "the window is not on the screen";
  Display* display = GDK_WINDOW_XDISPLAY(target);
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = GDK_WINDOW_XID(target);
  request.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  request.xclient.format = 32;
  request.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  request.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, request.xclient.window, False, NoEventMask, &request);
  XFlush(display);
}

bool OnScreen(wxWindow& window) {
  wxWindow& top = *wxGetTopLevelParent(&window);
  GtkWidget* widget = TopLevelWidget(top);
  // The window manager lists a window once it manages it, and places it
  // after it has been mapped: it is on the screen once it is mapped, listed
  // and no longer moving.
  wxPoint last = top.GetPosition();
  const auto placed = [&] {
    GdkWindow* native = gtk_widget_get_window(widget);
    const wxPoint now = top.GetPosition();
    const bool still = now == last;
    last = now;
    return native != nullptr && gdk_window_is_viewable(native) && Managed(top) && still;
  };
  return PumpEventsUntilSteady(placed, std::chrono::seconds(30));
}

bool PlaceOnScreen(wxWindow& window, const wxPoint& position) {
  wxWindow& top = *wxGetTopLevelParent(&window);
  if (!OnScreen(top)) return false;
  top.Move(position);
  return PumpEventsUntilSteady([&] { return top.GetPosition() == position; });
}

bool LaidOut(wxWindow& window) {
  GtkWidget* widget = TopLevelWidget(window);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  if (clock == nullptr) return false;
  bool drawn = false;
  const gulong handler = g_signal_connect_swapped(
      clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }), &drawn);
  gtk_widget_queue_draw(widget);
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
  const bool done = PumpEventsUntil([&] { return drawn; }, std::chrono::seconds(10));
  g_signal_handler_disconnect(clock, handler);
  return done;
}

bool StandsAbove(wxWindow& upper, wxWindow& lower) {
  const std::vector<Window> stack = Stacking();
  const auto up = std::find(stack.begin(), stack.end(), TopLevelXid(upper));
  const auto down = std::find(stack.begin(), stack.end(), TopLevelXid(lower));
  return up != stack.end() && down != stack.end() && up > down;
}

DialogDismisser::DialogDismisser(Dismissal how) : how_(how) { Register(); }

DialogDismisser::~DialogDismisser() { Unregister(); }

int DialogDismisser::Enter(wxDialog* dialog) {
  // wx's own message box passes here twice for one showing.
  if (dialog != entered_) wxTheApp->CallAfter([this, dialog] { Dismiss(*dialog); });
  entered_ = dialog;
  return wxID_NONE;
}

void DialogDismisser::Exit(wxDialog*) { entered_ = nullptr; }

void DialogDismisser::Dismiss(wxDialog& dialog) {
  titles.push_back(dialog.GetTitle().ToStdWstring());
  if (DismissShown(dialog, how_)) return;
  ++ignored;
  dialog.EndModal(wxID_ABORT);
}

}  // namespace kttest
