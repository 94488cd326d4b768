#include "manager/controls/icon_grid.h"

#include <gtest/gtest.h>

namespace {

using manager::BreakLabel;
using manager::IconGrid;

constexpr int kMargin = IconGrid::kMargin;

TEST(IconGrid, AsManyCellsToARowAsTheWidthHoldsAndNeverNone) {
  const wxSize cell(100, 60);
  struct Case {
    int width;
    int columns;
  };
  const Case cases[] = {
      {0, 1}, {50, 1}, {2 * kMargin + 199, 1}, {2 * kMargin + 200, 2}, {2 * kMargin + 650, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IconGrid(cell, c.width).Columns(), c.columns) << c.width;
  }
}

TEST(IconGrid, CellsRunRowByRowFromTheTopLeft) {
  const IconGrid grid(wxSize(100, 60), 2 * kMargin + 300);
  EXPECT_EQ(grid.CellRect(0), wxRect(kMargin, kMargin, 100, 60));
  EXPECT_EQ(grid.CellRect(2), wxRect(kMargin + 200, kMargin, 100, 60));
  EXPECT_EQ(grid.CellRect(3), wxRect(kMargin, kMargin + 60, 100, 60));
  EXPECT_EQ(grid.CellRect(7), wxRect(kMargin + 100, kMargin + 120, 100, 60));
  EXPECT_EQ(grid.Height(0), 2 * kMargin);
  EXPECT_EQ(grid.Height(3), 2 * kMargin + 60);
  EXPECT_EQ(grid.Height(4), 2 * kMargin + 120);
}

TEST(IconGrid, HitTestFindsTheCellUnderAPointOrNone) {
  // Three to a row, five items: the second row holds two.
  const IconGrid grid(wxSize(100, 60), 2 * kMargin + 320);
  struct Case {
    wxPoint point;
    long item;
  };
  const Case cases[] = {
      {{kMargin, kMargin}, 0},
      {{kMargin + 299, kMargin + 59}, 2},
      {{kMargin + 150, kMargin + 70}, 4},
      {{kMargin + 250, kMargin + 70}, -1},  // beside the last item
      {{kMargin + 310, kMargin + 10}, -1},  // right of the last column
      {{kMargin + 10, kMargin + 130}, -1},  // below the last row
      {{1, 1}, -1},                         // in the margin
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grid.HitTest(c.point, 5), c.item) << c.point.x << "," << c.point.y;
  }
}

TEST(BreakLabel, BreaksAtSpacesInsideLongWordsAndEndsWhatIsLeftWithAnEllipsis) {
  // Every character 10 pixels wide; lines of at most 80 pixels.
  const manager::TextWidth measure = [](const wxString& text) {
    return 10 * static_cast<int>(text.length());
  };
  const wxString ellipsis = wxString::FromUTF8("\xE2\x80\xA6");
  struct Case {
    const char* text;
    std::vector<wxString> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"Desk", {"Desk"}},
      {"Accounts", {"Accounts"}},
      {"Accounts Payable", {"Accounts", "Payable"}},
      {"Main Stores", {"Main", "Stores"}},  // at the space, not inside "Stores"
      {"Accountspayable", {"Accounts", "payable"}},
      {"Invoices to PDF", {"Invoices", "to PDF"}},
      {"Invoices to PDF archive", {"Invoices", "to PDF" + ellipsis}},
      {"Accountspayabledepartment", {"Accounts", "payable" + ellipsis}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BreakLabel(c.text, 80, 2, measure), c.lines) << c.text;
  }
  EXPECT_EQ(BreakLabel("Accounts Payable", 80, 1, measure), std::vector<wxString>{"Account" + ellipsis});
  // A width too small for one character still shows one on each line.
  EXPECT_EQ(BreakLabel("Desk", 5, 3, measure), (std::vector<wxString>{"D", "e", ellipsis}));
}

}  // namespace
