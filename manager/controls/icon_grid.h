// What the large-icon view (icon_list_ctrl.h) decides before it draws: where
// its equal cells stand, row by row from the top left and wrapped to the
// view's width, and the lines an item's label is broken into.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace manager {

class IconGrid {
 public:
  // The room left free around the cells, on every side.
  static constexpr int kMargin = 2;

  // Cells of size `cell` in a view `width` pixels wide: as many to a row as
  // fit between the margins, never fewer than one.
  IconGrid(wxSize cell, int width);

  int Columns() const { return columns_; }

  // The cell of item `index`: row index / Columns(), column index % Columns().
  wxRect CellRect(std::size_t index) const;
  // The height `count` items take, margins included.
  int Height(std::size_t count) const;
  // The item of the first `count` whose cell holds `point`; -1 for none.
  long HitTest(const wxPoint& point, std::size_t count) const;

 private:
  wxSize cell_;
  int columns_;
};

// The width of a text in pixels, as the view's font draws it.
using TextWidth = std::function<int(const wxString&)>;

// `text` broken into at most `max_lines` lines no wider than `width`: at
// spaces where it can, inside a word wider than `width` where it must. What
// the last line cannot hold is left out and the line ends in "…".
std::vector<wxString> BreakLabel(const wxString& text, int width, std::size_t max_lines,
                                 const TextWidth& measure);

}  // namespace manager
