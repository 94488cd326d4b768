// The main window as it stands on a desktop: the printer pane's sash, dragged
// anywhere, and the printers' labels and scroll bar in the pane as it starts.
#include <gtest/gtest.h>
#include <wx/splitter.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include <string>
#include <vector>

#include "common/printers/printers.h"
#include "manager/window/ids.h"
#include "manager/window/manager_frame.h"
#include "platform/text.h"
#include "tests/manager/support/event_pump.h"
#include "tests/manager/support/gtk_warnings.h"
#include "tests/manager/support/window_requests.h"
#include "tests/spooler/spooler_helpers.h"
#include "tests/support/temp_root.h"

namespace kttest {
namespace {

namespace ids = manager::ids;

class MainWindowDesktopTest : public RootTest {
 protected:
  ~MainWindowDesktopTest() override {
    if (frame_ != nullptr) frame_->Destroy();
    PumpEvents();
  }
  // The main window's form over virtual printers of these names, on the
  // screen.
  manager::ManagerFrame& Show(const std::vector<std::wstring>& printers) {
    for (const std::wstring& name : printers) AddPrinterOn(name, kPipePortPrefix + name);
    frame_ = new manager::ManagerFrame(nullptr, ids::kFrame, "Kestrune Manager",
                                       wxDefaultPosition, wxSize(800, 600),
                                       wxDEFAULT_FRAME_STYLE);
    frame_->Show();
    EXPECT_TRUE(OnScreen(*frame_));
    return *frame_;
  }
  wxSplitterWindow& Splitter() {
    return *dynamic_cast<wxSplitterWindow*>(frame_->FindWindow(ids::kSplitter));
  }

  manager::ManagerFrame* frame_ = nullptr;
};

// The printer pane dragged down to nothing, and the log pane too, each
// with more rows than it shows: GTK's scroll bars had no room below about
// 50 pixels and GTK wrote a critical warning at every step.
TEST_F(MainWindowDesktopTest, NoSashPositionWritesAGtkWarning) {
  manager::ManagerFrame& frame =
      Show({L"Accounts Payable", L"Front Desk", L"Invoices to PDF", L"Payroll Cheques",
            L"Shipping Notes", L"Warehouse Labels"});
  for (int line = 1; line <= 40; ++line) {
    frame.LogBox()->AddLine(L"Job " + std::to_wstring(line) + L" printed to Front Desk");
  }
  wxSplitterWindow& splitter = Splitter();
  const int height = splitter.GetClientSize().y;
  GtkWarnings gtk;
  std::vector<int> warned_at;
  std::vector<int> not_laid_out;
  const auto move_sash = [&](int position) {
    splitter.SetSashPosition(position);
    if (!LaidOut(splitter)) not_laid_out.push_back(position);
    if (!gtk.Messages().empty()) warned_at.push_back(position);
    gtk.Clear();
  };
  for (int position = 75; position > 0; position -= (position > 100 ? 10 : 1)) move_sash(position);
  for (int position = 1; position < height; position += (position < height - 100 ? 10 : 1)) {
    move_sash(position);
  }
  EXPECT_EQ(warned_at, std::vector<int>{});
  EXPECT_EQ(not_laid_out, std::vector<int>{});
}

// The sash released at the top of the window or at its bottom, or
// double-clicked, leaves both panes and the sash where a person can drag
// it back: wx took each for a wish to remove a pane, and with no sash left
// the printer list was gone until the manager started again.
TEST_F(MainWindowDesktopTest, NeitherPaneIsLostAtTheSash) {
  manager::ManagerFrame& frame = Show({L"Front Desk"});
  wxSplitterWindow& splitter = Splitter();
  ASSERT_TRUE(PumpEventsUntilSteady([&] { return splitter.GetClientSize().y > 300; }));
  const int height = splitter.GetClientSize().y;
  wxUIActionSimulator person;
  // The releases and double clicks the splitter has had: what it makes of
  // one is judged once it has come (the window outlives this case).
  auto releases = std::make_shared<int>(0);
  auto double_clicks = std::make_shared<int>(0);
  splitter.Bind(wxEVT_LEFT_UP, [releases](wxMouseEvent& event) {
    ++*releases;
    event.Skip();
  });
  splitter.Bind(wxEVT_LEFT_DCLICK, [double_clicks](wxMouseEvent& event) {
    ++*double_clicks;
    event.Skip();
  });
  // The middle of the sash, on the screen.
  const auto sash = [&] {
    const int middle = splitter.GetSashPosition() + splitter.GetSashSize() / 2;
    return splitter.ClientToScreen(wxPoint(splitter.GetClientSize().x / 2, middle));
  };
  // Drags the sash to `y` in the splitter, the way a hand does: in steps.
  const auto drag_to = [&](int y) {
    const int released = *releases;
    const wxPoint at = sash();
    person.MouseMove(at);
    PumpEvents();
    person.MouseDown();
    PumpEvents();
    const wxPoint end = splitter.ClientToScreen(wxPoint(splitter.GetClientSize().x / 2, y));
    for (int step = 1; step <= 10; ++step) {
      person.MouseMove(at + (end - at) * step / 10);
      PumpEvents();
    }
    person.MouseUp();
    return PumpEventsUntil([&] { return *releases > released; });
  };
  const auto both_panes = [&] {
    return splitter.IsSplit() && splitter.GetWindow1() == frame.PrinterList() &&
           splitter.GetWindow2() == frame.LogBox() && frame.PrinterList()->IsShown() &&
           frame.LogBox()->IsShown();
  };
  struct Case {
    const char* name;
    std::function<bool()> act;  // answers whether the splitter had it
  } cases[] = {
      {"released at the top", [&] { return drag_to(1); }},
      {"released at the bottom", [&] { return drag_to(height - 1); }},
      {"double-clicked", [&] {
         const int clicked = *double_clicks;
         person.MouseMove(sash());
         PumpEvents();
         person.MouseDblClick();
         return PumpEventsUntil([&] { return *double_clicks > clicked; });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each from the panes as the window starts.
    if (!splitter.IsSplit()) splitter.SplitHorizontally(frame.PrinterList(), frame.LogBox());
    splitter.SetSashPosition(75);
    ASSERT_TRUE(LaidOut(splitter));
    const int before = splitter.GetSashPosition();
    ASSERT_TRUE(c.act());
    EXPECT_TRUE(PumpEventsUntilSteady(both_panes)) << "sash at " << splitter.GetSashPosition();
    // Dragged back, the printer pane is as large as the person makes it.
    ASSERT_TRUE(drag_to(150));
    EXPECT_TRUE(PumpEventsUntilSteady([&] {
      return both_panes() && std::abs(splitter.GetSashPosition() - 150) <= splitter.GetSashSize();
    })) << "sash at " << splitter.GetSashPosition() << ", at " << before << " before";
  }
}

// A printer name of two lines shows whole in the printer pane as the
// window starts (75 pixels high): the lower line was cut.
TEST_F(MainWindowDesktopTest, ATwoLineLabelShowsWholeInTheStartingPane) {
  manager::ManagerFrame& frame = Show({L"Accounts Payable Department", L"Front Desk"});
  manager::QueuesListCtrl& list = *frame.PrinterList();
  ASSERT_TRUE(PumpEventsUntilSteady([&] { return list.GetClientSize().x > 700; }));
  ASSERT_EQ(Splitter().GetSashPosition(), 75);
  wxRect label;
  const auto whole = [&] {
    if (!list.GetItemRect(0, label, wxLIST_RECT_LABEL)) return false;
    // The label with the selection drawn around it, on two lines; nothing
    // to scroll for: the row is whole in the pane.
    const wxRect selection = wxRect(label).Inflate(2);
    return label.height == 2 * list.GetCharHeight() && selection.GetTop() >= 0 &&
           selection.GetBottom() < list.GetClientSize().y &&
           list.GetVirtualSize().y <= list.GetClientSize().y;
  };
  EXPECT_TRUE(PumpEventsUntilSteady(whole))
      << "label at " << label.y << ", " << label.height << " high (a line is "
      << list.GetCharHeight() << "), in a pane " << list.GetClientSize().y << " high over rows "
      << list.GetVirtualSize().y << " high";
}

// Printers that do not fit in the pane as the window starts are shown to be
// there: a scroll bar takes its room beside the rows. GTK's overlay scroll
// bar showed only while the pointer moved over the pane, so with eight
// printers four stayed out of sight with nothing to say so. Printers that
// fit leave the whole width to the rows.
TEST_F(MainWindowDesktopTest, PrintersOutOfSightShowAScrollBar) {
  struct Case {
    const char* name;
    int printers;
    bool scroll_bar;
  } cases[] = {{"one row", 2, false}, {"more rows than the pane holds", 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The printers of a case come beside those of the cases before it.
    std::vector<std::wstring> names;
    for (int i = 0; i < c.printers; ++i) {
      names.push_back(platform::FromUtf8(c.name).substr(0, 4) + L" Warehouse " + std::to_wstring(i + 1));
    }
    manager::ManagerFrame& frame = Show(names);
    manager::QueuesListCtrl& list = *frame.PrinterList();
    ASSERT_TRUE(PumpEventsUntilSteady([&] { return list.GetClientSize().x > 600; }));
    const auto beside_rows = [&] {
      return list.GetSize().x - list.GetWindowBorderSize().x - list.GetClientSize().x;
    };
    const auto as_expected = [&] {
      const bool out_of_sight = list.GetVirtualSize().y > list.GetClientSize().y;
      return out_of_sight == c.scroll_bar && (beside_rows() > 0) == c.scroll_bar;
    };
    EXPECT_TRUE(PumpEventsUntilSteady(as_expected))
        << "rows " << list.GetVirtualSize().y << " high in a pane " << list.GetClientSize().y
        << " high, " << beside_rows() << " pixels beside the rows";
    frame_->Destroy();
    frame_ = nullptr;
    PumpEvents();
  }
}

}  // namespace
}  // namespace kttest
