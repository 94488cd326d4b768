// A view's vertical scroll bar, shown only where the view has room for it.
// GTK gives a scroll bar a least height, and a view given less writes a
// GTK critical warning at every allocation: a pane of the main window can
// be dragged down to a pixel.
#pragma once

#include <wx/window.h>

namespace manager {

// From the view's DoSetSize, with the height it is about to be given:
// shows its vertical scroll bar (as needed) where that height holds it,
// hides it where not. The view never shows a horizontal one.
void FitScrollBar(wxWindow& view, int height);

}  // namespace manager
