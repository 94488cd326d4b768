#include "manager/controls/icon_list_ctrl.h"

#include <gtk/gtk.h>
#include <wx/dc.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>

#include "manager/controls/scroll_bar_room.h"

namespace manager {
namespace {

// Inside a cell: the room beside its icon and label, and above the icon.
// The selection drawn around the label starts right below the icon (the
// picture has empty rows of its own) and ends the cell: so a label of two
// lines shows whole in the printer pane as the main window starts (75
// pixels high).
constexpr int kPadding = 4;
constexpr int kIconTop = 1;
// The room between a label and the selection drawn around it.
constexpr int kLabelFrame = 2;
// A label takes at most two lines of about this many characters; what is
// longer ends in "…".
constexpr int kLabelChars = 20;
constexpr std::size_t kLabelLines = 2;
constexpr int kScrollStep = 8;

// GTK's overlay scroll bar shows only while the pointer moves over the view:
// items below the rows in sight (printers in the main window's low pane)
// would stay hidden with nothing to say that they are there. A classic
// scroll bar takes its room beside the rows whenever they do not fit.
void ShowScrollBarWhileItemsOverflow(wxWindow& view) {
  auto* scrolled = static_cast<GtkWidget*>(view.GetHandle());
  if (scrolled != nullptr && GTK_IS_SCROLLED_WINDOW(scrolled)) {
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), FALSE);
  }
}

}  // namespace

wxIMPLEMENT_CLASS(IconListCtrl, wxWindow);

wxBEGIN_EVENT_TABLE(IconListCtrl, wxScrolled<wxWindow>)
  EVT_SIZE(IconListCtrl::OnSize)
  EVT_MOUSE_EVENTS(IconListCtrl::OnMouse)
  EVT_KEY_DOWN(IconListCtrl::OnKeyDown)
  EVT_SET_FOCUS(IconListCtrl::OnFocus)
  EVT_KILL_FOCUS(IconListCtrl::OnFocus)
wxEND_EVENT_TABLE()

IconListCtrl::IconListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                           const wxSize& size, const wxString& name)
    : wxScrolled<wxWindow>(parent, id, pos, size, wxVSCROLL | wxWANTS_CHARS | wxBORDER_THEME,
                           name) {
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
  SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT));
  SetScrollRate(0, kScrollStep);
  ShowScrollBarWhileItemsOverflow(*this);
  Arrange();
}

void IconListCtrl::SetImageList(wxImageList* images) {
  images_ = images;
  Arrange();
}

// ---- Items ------------------------------------------------------------------

wxString IconListCtrl::GetItemText(long item) const {
  return IsItem(item) ? items_[item].label : wxString();
}

long IconListCtrl::InsertItem(long item, const wxString& label, int image) {
  const long index = std::clamp<long>(item, 0, GetItemCount());
  items_.insert(items_.begin() + index, Item{label, image, GetTextExtent(label).x, {}, -1});
  if (selected_ >= index) ++selected_;
  if (focused_ >= index) ++focused_;
  Arrange();
  return index;
}

bool IconListCtrl::DeleteItem(long item) {
  if (!IsItem(item)) return false;
  items_.erase(items_.begin() + item);
  for (long* index : {&selected_, &focused_}) {
    if (*index == item) {
      *index = -1;
    } else if (*index > item) {
      --*index;
    }
  }
  Arrange();
  return true;
}

void IconListCtrl::DeleteAllItems() {
  items_.clear();
  selected_ = -1;
  focused_ = -1;
  Arrange();
}

// ---- States -----------------------------------------------------------------

bool IconListCtrl::SetItemState(long item, long state, long state_mask) {
  if (!IsItem(item)) return false;
  if (state_mask & wxLIST_STATE_FOCUSED) {
    if (state & wxLIST_STATE_FOCUSED) {
      Focus(item);
    } else if (focused_ == item) {
      Focus(-1);
    }
  }
  if (state_mask & wxLIST_STATE_SELECTED) {
    if (state & wxLIST_STATE_SELECTED) {
      Select(item);
    } else if (selected_ == item) {
      Select(-1);
    }
  }
  return true;
}

int IconListCtrl::GetItemState(long item, long state_mask) const {
  int state = 0;
  if (item == selected_) state |= wxLIST_STATE_SELECTED;
  if (item == focused_) state |= wxLIST_STATE_FOCUSED;
  return state & state_mask;
}

long IconListCtrl::GetNextItem(long item, int, int state) const {
  for (long next = std::max(item + 1, 0L); next < GetItemCount(); ++next) {
    if (state == wxLIST_STATE_DONTCARE || GetItemState(next, state) != 0) return next;
  }
  return -1;
}

void IconListCtrl::Select(long item) {
  if (item == selected_) return;
  const long old = selected_;
  selected_ = item;
  Refresh();
  if (old >= 0) Notify(wxEVT_LIST_ITEM_DESELECTED, old);
  if (item >= 0) Notify(wxEVT_LIST_ITEM_SELECTED, item);
}

void IconListCtrl::Focus(long item) {
  focused_ = item;
  Refresh();
}

bool IconListCtrl::Notify(wxEventType type, long item, const wxPoint& point, int key) {
  wxListEvent event(type, GetId());
  event.SetEventObject(this);
  event.m_itemIndex = item;
  event.m_pointDrag = point;
  event.m_code = key;
  if (IsItem(item)) {
    event.m_item.m_itemId = item;
    event.m_item.m_text = items_[item].label;
    event.m_item.m_image = items_[item].image;
  }
  GetEventHandler()->ProcessEvent(event);
  return event.IsAllowed();
}

// ---- Geometry ---------------------------------------------------------------

wxSize IconListCtrl::IconSize() const {
  int width = 0;
  int height = 0;
  if (images_ != nullptr && images_->GetImageCount() > 0) images_->GetSize(0, width, height);
  return wxSize(width, height);
}

void IconListCtrl::Arrange() {
  const wxSize icon = IconSize();
  const int widest_allowed = kLabelChars * GetCharWidth();
  int label_width = icon.x;
  for (const Item& item : items_) label_width = std::max(label_width, std::min(item.width, widest_allowed));
  std::size_t lines = 1;
  for (Item& item : items_) {
    // Broken again only for another width: breaking measures the text a
    // dozen times, and every insertion and every resize arranges again.
    if (item.lines_width != label_width) {
      item.lines = item.width <= label_width
                       ? std::vector<wxString>{item.label}
                       : BreakLabel(item.label, label_width, kLabelLines,
                                    [this](const wxString& text) { return GetTextExtent(text).x; });
      item.lines_width = label_width;
    }
    lines = std::max(lines, item.lines.size());
  }
  cell_ = wxSize(label_width + 2 * (kPadding + kLabelFrame),
                 kIconTop + icon.y + 2 * kLabelFrame +
                     static_cast<int>(lines) * GetCharHeight());
  SetVirtualSize(GetClientSize().x, Grid().Height(items_.size()));
  Refresh();
}

IconGrid IconListCtrl::Grid() const { return IconGrid(cell_, GetClientSize().x); }

wxRect IconListCtrl::IconRect(const wxRect& cell) const {
  const wxSize icon = IconSize();
  return wxRect(cell.x + (cell.width - icon.x) / 2, cell.y + kIconTop, icon.x, icon.y);
}

wxRect IconListCtrl::LabelRect(const wxRect& cell, const Item& item) const {
  int width = 0;
  for (const wxString& line : item.lines) width = std::max(width, GetTextExtent(line).x);
  const int height = static_cast<int>(item.lines.size()) * GetCharHeight();
  const int top = cell.y + kIconTop + IconSize().y + kLabelFrame;
  return wxRect(cell.x + (cell.width - width) / 2, top, width, height);
}

bool IconListCtrl::GetItemRect(long item, wxRect& rect, int code) const {
  if (!IsItem(item)) return false;
  const wxRect cell = Grid().CellRect(item);
  wxRect area = cell;
  if (code == wxLIST_RECT_ICON) area = IconRect(cell);
  if (code == wxLIST_RECT_LABEL) area = LabelRect(cell, items_[item]);
  rect = wxRect(CalcScrolledPosition(area.GetPosition()), area.GetSize());
  return true;
}

bool IconListCtrl::EnsureVisible(long item) {
  if (!IsItem(item)) return false;
  const wxRect cell = Grid().CellRect(item);
  const int top = GetViewStart().y * kScrollStep;
  const int height = GetClientSize().y;
  if (cell.GetTop() < top) {
    Scroll(-1, cell.GetTop() / kScrollStep);
  } else if (cell.GetBottom() >= top + height) {
    // The first step that shows the cell's last row of pixels.
    Scroll(-1, (cell.GetBottom() + 1 - height + kScrollStep - 1) / kScrollStep);
  }
  return true;
}

long IconListCtrl::ItemAt(const wxPoint& point) const {
  return Grid().HitTest(CalcUnscrolledPosition(point), items_.size());
}

// ---- Scroll bar ---------------------------------------------------------------

void IconListCtrl::DoSetSize(int x, int y, int width, int height, int flags) {
  FitScrollBar(*this, height);
  wxScrolled<wxWindow>::DoSetSize(x, y, width, height, flags);
}

// ---- Drawing ------------------------------------------------------------------

void IconListCtrl::OnDraw(wxDC& dc) {
  dc.SetFont(GetFont());
  for (long index = 0; index < GetItemCount(); ++index) DrawItem(dc, index);
}

void IconListCtrl::DrawItem(wxDC& dc, long index) {
  const Item& item = items_[index];
  const wxRect cell = Grid().CellRect(index);
  if (images_ != nullptr && item.image >= 0 && item.image < images_->GetImageCount()) {
    const wxRect icon = IconRect(cell);
    images_->Draw(item.image, dc, icon.x, icon.y, wxIMAGELIST_DRAW_TRANSPARENT);
  }

  const wxRect label = LabelRect(cell, item);
  const wxRect frame = wxRect(label).Inflate(kLabelFrame);
  const bool focus = HasFocus();
  const bool selected = index == selected_;
  wxRendererNative& renderer = wxRendererNative::Get();
  if (selected) {
    int flags = wxCONTROL_SELECTED;
    if (focus) flags |= wxCONTROL_FOCUSED;
    renderer.DrawItemSelectionRect(this, dc, frame, flags);
  }
  if (focus && index == focused_) renderer.DrawFocusRect(this, dc, frame);

  wxSystemColour text = wxSYS_COLOUR_LISTBOXTEXT;
  if (selected) text = focus ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_LISTBOXHIGHLIGHTTEXT;
  dc.SetTextForeground(wxSystemSettings::GetColour(text));
  int y = label.y;
  for (const wxString& line : item.lines) {
    dc.DrawText(line, cell.x + (cell.width - GetTextExtent(line).x) / 2, y);
    y += GetCharHeight();
  }
}

// ---- Events -------------------------------------------------------------------

// The cells wrap anew for every width.
void IconListCtrl::OnSize(wxSizeEvent& event) {
  Arrange();
  event.Skip();
}

void IconListCtrl::OnMouse(wxMouseEvent& event) {
  event.Skip();
  if (!event.LeftDown() && !event.LeftDClick() && !event.RightDown()) return;
  SetFocus();
  const long item = ItemAt(event.GetPosition());
  if (event.LeftDClick()) {
    if (item >= 0) Notify(wxEVT_LIST_ITEM_ACTIVATED, item);
    return;
  }
  if (event.RightDown() && item < 0) return;
  Select(item);
  if (item >= 0) Focus(item);
  if (event.RightDown()) Notify(wxEVT_LIST_ITEM_RIGHT_CLICK, item, event.GetPosition());
}

void IconListCtrl::OnKeyDown(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (!Notify(wxEVT_LIST_KEY_DOWN, focused_, wxDefaultPosition, key)) return;
  if (key == WXK_TAB) {
    Navigate(event.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
    return;
  }
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    if (IsItem(focused_)) Notify(wxEVT_LIST_ITEM_ACTIVATED, focused_);
    return;
  }
  const long next = Neighbour(key);
  if (next < 0) {
    event.Skip();
    return;
  }
  Select(next);
  Focus(next);
  EnsureVisible(next);
}

long IconListCtrl::Neighbour(int key_code) const {
  const long count = GetItemCount();
  const long columns = Grid().Columns();
  const long from = IsItem(focused_) ? focused_ : -1;
  long to = -1;
  switch (key_code) {
    case WXK_LEFT: to = from - 1; break;
    case WXK_RIGHT: to = from + 1; break;
    case WXK_UP: to = from - columns; break;
    case WXK_DOWN: to = from + columns; break;
    case WXK_HOME: to = 0; break;
    case WXK_END: to = count - 1; break;
    default: return -1;
  }
  // Without a focused item every navigation key starts at the first.
  if (from < 0 && count > 0) to = 0;
  return IsItem(to) ? to : -1;
}

void IconListCtrl::OnFocus(wxFocusEvent& event) {
  Refresh();
  event.Skip();
}

}  // namespace manager
