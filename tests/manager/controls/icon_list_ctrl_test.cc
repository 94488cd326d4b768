// The large-icon view: its cells run along the top row and wrap to its
// width, and it announces selection, activation, keys and right clicks as
// the toolkit's list control does.
#include "manager/controls/icon_list_ctrl.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <ostream>
#include <utility>
#include <vector>

#include "tests/manager/support/event_pump.h"

namespace {

using manager::IconListCtrl;

const wxString kNames[] = {"Accounts Payable", "Front Desk",      "Invoices to PDF",
                           "Payroll Cheques",  "Shipping Notes", "Warehouse Labels"};

struct Event {
  wxEventType type;
  long item;
  int key;
  bool operator==(const Event& other) const {
    return type == other.type && item == other.item && key == other.key;
  }
};

std::ostream& operator<<(std::ostream& out, const Event& event) {
  return out << "{" << event.type << ", " << event.item << ", " << event.key << "}";
}

Event Selected(long item) { return {wxEVT_LIST_ITEM_SELECTED, item, -1}; }
Event Deselected(long item) { return {wxEVT_LIST_ITEM_DESELECTED, item, -1}; }
Event Activated(long item) { return {wxEVT_LIST_ITEM_ACTIVATED, item, -1}; }
Event RightClick(long item) { return {wxEVT_LIST_ITEM_RIGHT_CLICK, item, -1}; }
Event KeyDown(long item, int key) { return {wxEVT_LIST_KEY_DOWN, item, key}; }

class IconListCtrlTest : public ::testing::Test {
 protected:
  IconListCtrlTest() {
    frame_->SetClientSize(900, 500);
    // A panel without a sizer: the list keeps the size the test gives it.
    auto* panel = new wxPanel(frame_);
    list_ = new IconListCtrl(panel, 10018, wxPoint(0, 0), wxSize(800, 300));
    images_.Add(wxBitmap(32, 32));
    list_->SetImageList(&images_);
    for (const wxString& name : kNames) list_->InsertItem(list_->GetItemCount(), name, 0);
    for (const auto& type : {wxEVT_LIST_ITEM_SELECTED, wxEVT_LIST_ITEM_DESELECTED,
                              wxEVT_LIST_ITEM_ACTIVATED, wxEVT_LIST_ITEM_RIGHT_CLICK,
                              wxEVT_LIST_KEY_DOWN}) {
      list_->Bind(type, [this](wxListEvent& event) {
        EXPECT_EQ(event.GetId(), 10018);
        const bool key = event.GetEventType() == wxEVT_LIST_KEY_DOWN;
        events_.push_back({event.GetEventType(), event.GetIndex(), key ? event.GetKeyCode() : -1});
      });
    }
    frame_->Show();
    kttest::PumpEvents();
  }
  ~IconListCtrlTest() override {
    frame_->Destroy();
    kttest::PumpEvents();
  }

  wxRect Cell(long item) {
    wxRect rect;
    EXPECT_TRUE(list_->GetItemRect(item, rect));
    return rect;
  }
  // The list `cells` cells wide, with room to spare but not for one more.
  void MakeWide(int cells) {
    list_->SetSize(cells * Cell(0).width + 2 * manager::IconGrid::kMargin + Cell(0).width / 2 +
                       (list_->GetSize().x - list_->GetClientSize().x),
                   300);
    kttest::PumpEvents();
  }
  void Mouse(wxEventType type, const wxPoint& where) {
    wxMouseEvent event(type);
    event.SetPosition(where);
    event.SetEventObject(list_);
    list_->GetEventHandler()->ProcessEvent(event);
  }
  void Key(int code) {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = code;
    event.SetEventObject(list_);
    list_->GetEventHandler()->ProcessEvent(event);
  }
  long Selection() { return list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }
  std::vector<Event> TakeEvents() { return std::exchange(events_, {}); }

  wxFrame* frame_ = new wxFrame(nullptr, wxID_ANY, "Icons");
  IconListCtrl* list_;
  wxImageList images_{32, 32, true, 1};
  std::vector<Event> events_;
};

TEST_F(IconListCtrlTest, ItemsRunAlongTheTopRowAndWrapToTheWidth) {
  // Room for all six: one row, left to right, equal cells.
  MakeWide(6);
  for (long item = 1; item < 6; ++item) {
    EXPECT_EQ(Cell(item).y, Cell(0).y) << item;
    EXPECT_EQ(Cell(item).x, Cell(item - 1).GetRight() + 1) << item;
    EXPECT_EQ(Cell(item).GetSize(), Cell(0).GetSize()) << item;
  }
  EXPECT_EQ(Cell(0).GetTopLeft(), wxPoint(manager::IconGrid::kMargin, manager::IconGrid::kMargin));

  // Narrower: four to a row, the fifth and sixth below the first two.
  MakeWide(4);
  EXPECT_EQ(Cell(3).y, Cell(0).y);
  EXPECT_EQ(Cell(4).GetTopLeft(), wxPoint(Cell(0).x, Cell(0).GetBottom() + 1));
  EXPECT_EQ(Cell(5).GetTopLeft(), wxPoint(Cell(1).x, Cell(4).y));

  // Narrower than one cell: one column.
  list_->SetSize(Cell(0).width / 2, 300);
  kttest::PumpEvents();
  for (long item = 1; item < 6; ++item) EXPECT_EQ(Cell(item).x, Cell(0).x) << item;

  // Wide again: one row again.
  MakeWide(6);
  EXPECT_EQ(Cell(5).y, Cell(0).y);
}

TEST_F(IconListCtrlTest, LabelsShowWholeBelowTheirIcons) {
  MakeWide(6);
  for (long item = 0; item < 6; ++item) {
    wxRect icon;
    wxRect label;
    ASSERT_TRUE(list_->GetItemRect(item, icon, wxLIST_RECT_ICON));
    ASSERT_TRUE(list_->GetItemRect(item, label, wxLIST_RECT_LABEL));
    EXPECT_EQ(icon.GetSize(), wxSize(32, 32));
    EXPECT_GT(label.y, icon.GetBottom());
    EXPECT_GE(label.width, list_->GetTextExtent(kNames[item]).x) << kNames[item];
    EXPECT_TRUE(Cell(item).Contains(icon) && Cell(item).Contains(label)) << item;
  }
}

TEST_F(IconListCtrlTest, ARowOutOfViewIsScrolledIn) {
  list_->SetSize(Cell(0).width + 2 * manager::IconGrid::kMargin, Cell(0).height * 2);
  kttest::PumpEvents();
  ASSERT_GT(Cell(5).GetBottom(), list_->GetClientSize().y);
  ASSERT_TRUE(list_->EnsureVisible(5));
  kttest::PumpEvents();
  EXPECT_GE(Cell(5).y, 0);
  EXPECT_LE(Cell(5).GetBottom(), list_->GetClientSize().y);
  ASSERT_TRUE(list_->EnsureVisible(0));
  kttest::PumpEvents();
  EXPECT_EQ(Cell(0).y, manager::IconGrid::kMargin);
}

TEST_F(IconListCtrlTest, SelectionChangesAreAnnouncedAndFollowInsertsAndDeletes) {
  EXPECT_EQ(list_->GetSelectedItemCount(), 0);
  list_->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  list_->SetItemState(4, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);  // single selection
  EXPECT_EQ(TakeEvents(), (std::vector<Event>{Selected(2), Deselected(2), Selected(4)}));
  EXPECT_EQ(list_->GetSelectedItemCount(), 1);
  EXPECT_EQ(Selection(), 4);
  EXPECT_EQ(list_->GetItemState(4, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED),
            wxLIST_STATE_SELECTED);
  EXPECT_EQ(list_->GetNextItem(-1), 0);
  EXPECT_EQ(list_->GetNextItem(5), -1);

  list_->InsertItem(0, "Annex", 0);
  EXPECT_EQ(list_->GetItemText(5), "Shipping Notes");
  EXPECT_EQ(Selection(), 5);
  list_->DeleteItem(1);
  EXPECT_EQ(Selection(), 4);
  list_->DeleteItem(4);
  EXPECT_EQ(Selection(), -1);
  list_->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  list_->SetItemState(0, 0, wxLIST_STATE_SELECTED);
  EXPECT_EQ(TakeEvents(), (std::vector<Event>{Selected(0), Deselected(0)}));
  list_->DeleteAllItems();
  EXPECT_EQ(list_->GetItemCount(), 0);
  EXPECT_FALSE(list_->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED));
}

TEST_F(IconListCtrlTest, ClicksSelectActivateAndClearTheSelection) {
  MakeWide(6);
  const wxPoint second = Cell(1).GetTopLeft() + wxPoint(10, 10);
  const wxPoint fourth = Cell(3).GetTopLeft() + wxPoint(10, 10);
  const wxPoint beside = Cell(5).GetBottomRight() + wxPoint(0, 20);

  Mouse(wxEVT_LEFT_DOWN, second);
  Mouse(wxEVT_LEFT_DOWN, second);  // already selected: nothing new
  Mouse(wxEVT_LEFT_DCLICK, second);
  Mouse(wxEVT_LEFT_DOWN, beside);
  Mouse(wxEVT_RIGHT_DOWN, beside);  // nothing under it: nothing happens
  Mouse(wxEVT_RIGHT_DOWN, fourth);
  EXPECT_EQ(TakeEvents(), (std::vector<Event>{Selected(1), Activated(1), Deselected(1), Selected(3),
                                              RightClick(3)}));
  EXPECT_EQ(Selection(), 3);
}

TEST_F(IconListCtrlTest, KeysMoveTheSelectionThroughTheRowsAndReachTheOwner) {
  MakeWide(4);
  Key(WXK_RIGHT);  // nothing focused: the first item
  Key(WXK_RIGHT);
  Key(WXK_DOWN);   // the row below
  Key(WXK_DOWN);   // no row below that: stays
  Key(WXK_RETURN);
  Key(WXK_DELETE);
  EXPECT_EQ(TakeEvents(), (std::vector<Event>{KeyDown(-1, WXK_RIGHT), Selected(0), KeyDown(0, WXK_RIGHT),
                                              Deselected(0), Selected(1), KeyDown(1, WXK_DOWN),
                                              Deselected(1), Selected(5), KeyDown(5, WXK_DOWN),
                                              KeyDown(5, WXK_RETURN), Activated(5),
                                              KeyDown(5, WXK_DELETE)}));
  Key(WXK_HOME);
  EXPECT_EQ(Selection(), 0);
  Key(WXK_END);
  EXPECT_EQ(Selection(), 5);
}

// A handler that vetoes a key keeps the list from moving.
TEST_F(IconListCtrlTest, AVetoedKeyMovesNothing) {
  list_->Bind(wxEVT_LIST_KEY_DOWN, [](wxListEvent& event) { event.Veto(); });
  Key(WXK_RIGHT);
  EXPECT_EQ(Selection(), -1);
}

}  // namespace
