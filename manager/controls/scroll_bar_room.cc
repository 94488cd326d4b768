#include "manager/controls/scroll_bar_room.h"

#include <gtk/gtk.h>

namespace manager {

void FitScrollBar(wxWindow& view, int height) {
  if (height < 0) return;  // the height is kept
  auto* widget = static_cast<GtkWidget*>(view.GetHandle());
  if (widget == nullptr || !GTK_IS_SCROLLED_WINDOW(widget)) return;
  GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(widget);
  int least = 0;
  if (GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(scrolled)) {
    gtk_widget_get_preferred_height(bar, &least, nullptr);
  }
  const bool room = height >= least + view.GetWindowBorderSize().y;
  // What wx's ShowScrollbars sets, which not every scrolled view of wx has.
  gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_NEVER,
                                 room ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER);
}

}  // namespace manager
