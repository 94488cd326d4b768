// The main window as it stands on a desktop: the printer pane's sash, dragged
// anywhere, and the printers' labels and scroll bar in the pane as it starts.
#include <gtest/gtest.h>
#include <wx/splitter.h>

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

// The printer pane dragged down to nothing, and the log pane too: GTK's
// scroll bars had no room below about 50 pixels and GTK wrote a critical
// warning at every step.
TEST_F(MainWindowDesktopTest, NoSashPositionWritesAGtkWarning) {
  Show({L"Accounts Payable", L"Front Desk", L"Invoices to PDF", L"Payroll Cheques",
        L"Shipping Notes", L"Warehouse Labels"});
  wxSplitterWindow& splitter = Splitter();
  const int height = splitter.GetClientSize().y;
  GtkWarnings gtk;
  std::vector<int> warned_at;
  for (int position = 75; position > 0; position -= (position > 100 ? 10 : 1)) {
    splitter.SetSashPosition(position);
    PumpEventsFor(std::chrono::milliseconds(20));
    if (!gtk.Messages().empty()) warned_at.push_back(position);
    gtk.Clear();
  }
  for (int position = 1; position < height; position += (position < height - 100 ? 10 : 1)) {
    splitter.SetSashPosition(position);
    PumpEventsFor(std::chrono::milliseconds(20));
    if (!gtk.Messages().empty()) warned_at.push_back(position);
    gtk.Clear();
  }
  EXPECT_EQ(warned_at, std::vector<int>{});
}

// A printer name of two lines shows whole in the printer pane as the
// window starts (75 pixels high): the lower line was cut.
TEST_F(MainWindowDesktopTest, ATwoLineLabelShowsWholeInTheStartingPane) {
  manager::ManagerFrame& frame = Show({L"Accounts Payable Department", L"Front Desk"});
  manager::QueuesListCtrl& list = *frame.PrinterList();
  ASSERT_TRUE(PumpEventsUntil([&] { return list.GetClientSize().x > 700; }));
  ASSERT_EQ(Splitter().GetSashPosition(), 75);
  wxRect label;
  ASSERT_TRUE(list.GetItemRect(0, label, wxLIST_RECT_LABEL));
  ASSERT_EQ(label.height, 2 * list.GetCharHeight()) << "the name is not on two lines";
  // The label with the selection drawn around it.
  const wxRect selection = label.Inflate(2);
  EXPECT_GE(selection.GetTop(), 0);
  EXPECT_LT(selection.GetBottom(), list.GetClientSize().y);
  // Nothing to scroll for: the row is whole in the pane.
  EXPECT_LE(list.GetVirtualSize().y, list.GetClientSize().y);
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
    ASSERT_TRUE(PumpEventsUntil([&] { return list.GetClientSize().x > 600; }));
    PumpEventsFor(std::chrono::milliseconds(200));
    EXPECT_EQ(list.GetVirtualSize().y > list.GetClientSize().y, c.scroll_bar) << "rows out of sight";
    const int beside_rows = list.GetSize().x - list.GetWindowBorderSize().x - list.GetClientSize().x;
    if (c.scroll_bar) {
      EXPECT_GT(beside_rows, 0) << "no scroll bar beside rows that do not fit";
    } else {
      EXPECT_EQ(beside_rows, 0);
    }
    frame_->Destroy();
    frame_ = nullptr;
    PumpEvents();
  }
}

}  // namespace
}  // namespace kttest
