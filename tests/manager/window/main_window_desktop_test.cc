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
