// ActionListCtrl: the owner-drawn list of actions, one 34-pixel row each:
// the action's icon (a Conditional's with the "condition" icon over it), its
// type name, and in a second column either its settings summary or, in the
// New Action dialog, the type's description. The selected row is
// highlighted in blue from the right edge of the icon square to the row's
// end.
#pragma once

#include <wx/vlbox.h>

#include "common/actions/actions.h"

class ActionListCtrl : public wxVListBox {
 public:
  static constexpr int kRowHeight = 34;

  // The list adds a simple border to the style it is given.
  ActionListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = 0);

  // Shows the given list: the same action objects, one row each.
  void SetActions(const Actions& actions);
  void SetShowDescriptions(bool show) { show_descriptions_ = show; }
  bool ShowDescriptions() const { return show_descriptions_; }

  // The width that shows every row's texts whole: of the shown rows, or of
  // the rows `actions` would make, drawn as this list draws them now.
  int ContentWidth() const { return ContentWidth(actions_); }
  int ContentWidth(const Actions& actions) const;

  // The shown list; the actions box keeps it in step with its own.
  Actions& GetActions() { return actions_; }
  const Actions& GetActions() const { return actions_; }

 protected:
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
  wxCoord OnMeasureItem(size_t n) const override;
  void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;

 private:
  Actions actions_;
  bool show_descriptions_ = false;
};
