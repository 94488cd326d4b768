#include "manager/controls/action_list_ctrl.h"

#include <wx/dc.h>
#include <wx/dcclient.h>

#include <algorithm>
#include <wx/settings.h>

#include "common/actions/conditional.h"
#include "manager/controls/action_pictures.h"

namespace {

// The gap between the icon and the name, and between the name column and
// the second column.
constexpr int kIconGap = 6;
constexpr int kColumnGap = 12;
// The widest type name: the second column starts after it on every row.
constexpr const wchar_t* kWidestName = L"Load Balancing";

const wxColour kSelected(0, 0, 255);

}  // namespace

ActionListCtrl::ActionListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                               const wxSize& size, long style)
    : wxVListBox(parent, id, pos, size, style | wxBORDER_SIMPLE, "wxVListBox") {}

void ActionListCtrl::SetActions(const Actions& actions) {
  actions_.children() = actions.children();
  SetItemCount(actions_.size());
}

wxCoord ActionListCtrl::OnMeasureItem(size_t) const { return kRowHeight; }

void ActionListCtrl::OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const {
  const wxColour colour = IsSelected(n) ? kSelected : *wxWHITE;
  dc.SetPen(wxPen(colour, 1, wxPENSTYLE_SOLID));
  dc.SetBrush(wxBrush(colour, wxBRUSHSTYLE_SOLID));
  // The icon's square keeps the list's own background.
  dc.DrawRectangle(rect.height, rect.y, rect.width - rect.height, rect.height);
}

int ActionListCtrl::ContentWidth(const Actions& actions) const {
  wxClientDC dc(const_cast<ActionListCtrl*>(this));
  dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  const int text_left = kRowHeight + kIconGap + dc.GetTextExtent(kWidestName).GetWidth() + kColumnGap;
  int widest = 0;
  for (const auto& action : actions.children()) {
    const std::wstring text = show_descriptions_ ? action->GetDescription() : action->GetSummary();
    widest = std::max(widest, dc.GetMultiLineTextExtent(text).GetWidth());
  }
  // Room for the border and a vertical scroll bar.
  return text_left + widest + kColumnGap + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
}

void ActionListCtrl::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
  if (n >= actions_.size()) return;
  const IActionObject& action = *actions_.children()[n];

  // Every action icon is taken to be as wide as Write File's.
  const wxIcon reference = LoadActionIcon("writefile");
  const int offset = (rect.height - (reference.IsOk() ? reference.GetWidth() : 0)) / 2;
  const wxIcon icon = GetActionIcon(action);
  if (icon.IsOk()) dc.DrawBitmap(wxBitmap(icon), rect.x + offset, rect.y + offset, false);
  if (dynamic_cast<const Conditional*>(&action) != nullptr) {
    const wxIcon condition = LoadActionIcon("condition");
    if (condition.IsOk()) dc.DrawBitmap(wxBitmap(condition), rect.x + offset, rect.y + offset, true);
  }

  dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  dc.SetTextForeground(IsSelected(n) ? *wxWHITE : *wxBLACK);
  wxRect text(wxPoint(rect.x + rect.height + offset + kIconGap, rect.y + offset),
              wxPoint(rect.x + rect.width - 1, rect.y + rect.height - 1));
  const int align = wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL;
  dc.DrawLabel(action.GetName(), wxNullBitmap, text, align);

  const int name_column = dc.GetTextExtent(kWidestName).GetWidth() + kColumnGap;
  text.SetLeft(text.GetLeft() + name_column);
  dc.DrawLabel(show_descriptions_ ? action.GetDescription() : action.GetSummary(), wxNullBitmap,
               text, align);
}
