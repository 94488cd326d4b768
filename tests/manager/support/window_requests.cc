#include "tests/manager/support/window_requests.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>

#include "tests/manager/support/event_pump.h"

// Last: Xlib's macros (None, Bool, Status) would rename what follows them.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace kttest {
namespace {

GtkWidget* TopLevelWidget(wxWindow& window) {
  return static_cast<GtkWidget*>(wxGetTopLevelParent(&window)->GetHandle());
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
