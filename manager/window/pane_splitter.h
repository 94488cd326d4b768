// PaneSplitter: the main window's splitter. Either pane can be made as small
// as a line of a pixel, yet neither ever leaves it: a sash released at
// either edge, or double-clicked, stays where a person can drag it back.
// With a minimum pane size of 0 wx takes both for a wish to remove a pane,
// and leaves no sash to bring the pane back with.
//
// A pane ends at 1 pixel rather than none: to wx a sash at 0 removes the
// upper pane, and a pane given no height keeps on the screen the room GTK
// last gave it, over the sash.
#pragma once

#include <wx/splitter.h>

namespace manager {

class PaneSplitter final : public wxSplitterWindow {
 public:
  PaneSplitter(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
               long style, const wxString& name)
      : wxSplitterWindow(parent, id, pos, size, style, name) {}

 protected:
  int OnSashPositionChanging(int position) override;
  // A double click leaves the panes as they are.
  void OnDoubleClickSash(int, int) override {}
};

}  // namespace manager
