// IconListCtrl: a large-icon view with single selection. Each item is an
// icon with its label below it, in equal cells that run along the top row
// from left to right and wrap to the view's width; the rows are arranged
// anew whenever the width changes, and a vertical scroll bar shows the rows
// that do not fit (where the view is tall enough to hold a scroll bar).
//
// It exists because the toolkit's own list control cannot do this here: on
// GTK its icon view stacks the icons in one column when they are to be
// aligned to the top, and arranges nothing by itself.
//
// It answers the part of the list control's interface the manager uses,
// under the same names and with the same events, sent with the view's id:
// item selected and deselected (also when the program changes the
// selection), item activated (double click, Enter), key down (every key, the
// focused item's index with it) and item right click (which selects the
// item first). A click beside the items clears the selection.
#pragma once

#include <wx/imaglist.h>
#include <wx/listbase.h>
#include <wx/scrolwin.h>

#include <vector>

#include "manager/controls/icon_grid.h"

namespace manager {

class IconListCtrl : public wxScrolled<wxWindow> {
 public:
  IconListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, const wxString& name = "listctrl");

  // The icons, by image index; the caller keeps them alive while the view
  // shows them.
  void SetImageList(wxImageList* images);

  int GetItemCount() const { return static_cast<int>(items_.size()); }
  wxString GetItemText(long item) const;
  // Inserts before `item` (at the end when `item` is past it); answers the
  // new item's index.
  long InsertItem(long item, const wxString& label, int image);
  bool DeleteItem(long item);
  void DeleteAllItems();

  // wxLIST_STATE_SELECTED and wxLIST_STATE_FOCUSED, as the list control
  // takes them.
  bool SetItemState(long item, long state, long state_mask);
  int GetItemState(long item, long state_mask) const;
  // The first item after `item` (-1: from the start) in the given state
  // (0: any); -1 when there is none.
  long GetNextItem(long item, int geometry = wxLIST_NEXT_ALL,
                   int state = wxLIST_STATE_DONTCARE) const;
  int GetSelectedItemCount() const { return selected_ >= 0 ? 1 : 0; }

  // Scrolls the item's cell into view.
  bool EnsureVisible(long item);
  // The item's cell (wxLIST_RECT_BOUNDS), icon or label, in client
  // co-ordinates of the view as it is scrolled now.
  bool GetItemRect(long item, wxRect& rect, int code = wxLIST_RECT_BOUNDS) const;

 protected:
  IconListCtrl() = default;

 private:
  struct Item {
    wxString label;
    int image;
    int width;                    // the label's on one line, measured once
    std::vector<wxString> lines;  // the label as drawn, broken into lines
    int lines_width = -1;         // the label width `lines` were broken for
  };

  bool IsItem(long item) const { return item >= 0 && item < GetItemCount(); }
  wxSize IconSize() const;
  // Breaks the labels, sizes the cells for the widest of them and lays the
  // cells out for the view's width.
  void Arrange();
  // The cells as they stand in the view's present width.
  IconGrid Grid() const;
  wxRect LabelRect(const wxRect& cell, const Item& item) const;
  wxRect IconRect(const wxRect& cell) const;

  // Selects `item` alone (-1: none), sending the events of the change.
  void Select(long item);
  void Focus(long item);
  // Sends a list event about `item`; false when a handler vetoed it.
  bool Notify(wxEventType type, long item, const wxPoint& point = wxDefaultPosition,
              int key = 0);
  // The item under a point of the client area; -1 for none.
  long ItemAt(const wxPoint& point) const;

  // Hides the scroll bar before GTK gives the view a height too small for
  // it (scroll_bar_room.h).
  void DoSetSize(int x, int y, int width, int height, int flags) override;

  void OnDraw(wxDC& dc) override;
  void DrawItem(wxDC& dc, long index);
  void OnSize(wxSizeEvent& event);
  void OnMouse(wxMouseEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnFocus(wxFocusEvent& event);
  // The item a navigation key moves the focus to; -1 for a key that moves
  // nothing.
  long Neighbour(int key_code) const;

  wxImageList* images_ = nullptr;
  std::vector<Item> items_;
  wxSize cell_;
  long selected_ = -1;
  long focused_ = -1;

  wxDECLARE_CLASS(IconListCtrl);
  wxDECLARE_EVENT_TABLE();
};

}  // namespace manager
