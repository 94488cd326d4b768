// The one help window of the program, driven through the real help
// controller: it outlives the windows that asked for it, and it and a modal
// dialog that asked for it both take the person's clicks.
#include "manager/seams/help_book.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/html/htmlwin.h>
#include <wx/uiaction.h>

#include <functional>

#include "platform/root.h"
#include "tests/manager/support/event_pump.h"
#include "tests/support/temp_root.h"

namespace kttest {
namespace {

const std::string& Book() {
  static const std::string book = platform::ExecutableDir() + "/kt3_help.zip";
  return book;
}

// The help window now open, if any.
wxHtmlHelpFrame* HelpWindow() {
  for (wxWindow* window : wxTopLevelWindows) {
    auto* frame = dynamic_cast<wxHtmlHelpFrame*>(window);
    if (frame != nullptr && !frame->IsBeingDeleted()) return frame;
  }
  return nullptr;
}

void CloseHelp() {
  if (wxHtmlHelpFrame* help = HelpWindow()) help->Close();
  ASSERT_TRUE(PumpEventsUntil([] { return HelpWindow() == nullptr; }));
}

void Destroy(wxWindow* window) {
  window->Destroy();
  PumpEvents();
}

class HelpBookTest : public RootTest {
 protected:
  ~HelpBookTest() override { CloseHelp(); }
};

// The first window that asks for help goes away, with its help window closed
// before or still open; help asked for by the next window opens all the same.
TEST_F(HelpBookTest, HelpOutlivesTheWindowsThatAskedForIt) {
  auto* wizard = new wxDialog(nullptr, wxID_ANY, "Create Virtual Printer");
  wizard->Show();
  manager::ShowHelpBook(Book(), 10, wizard);
  ASSERT_NE(HelpWindow(), nullptr);
  CloseHelp();
  Destroy(wizard);

  auto* main_window = new wxFrame(nullptr, wxID_ANY, "Kestrune Manager");
  main_window->Show();
  manager::ShowHelpBook(Book(), 10, main_window);
  ASSERT_NE(HelpWindow(), nullptr);

  // Help still open while the window that asked goes.
  auto* editor = new wxDialog(main_window, wxID_ANY, "Write File");
  editor->Show();
  manager::ShowHelpBook(Book(), 80, new wxButton(editor, wxID_HELP, "&Help"));
  Destroy(editor);
  ASSERT_NE(HelpWindow(), nullptr);
  EXPECT_TRUE(HelpWindow()->IsShown());
  manager::ShowHelpBook(Book(), 70, main_window);
  EXPECT_TRUE(HelpWindow()->IsShown());
  Destroy(main_window);
}

// Clicks the middle of `target` as a person would, through the display, until
// `arrived` says the click came (another program's window may lie over it for
// a moment), and answers whether it did.
bool ClickUntil(wxWindow& target, const std::function<bool()>& arrived) {
  wxUIActionSimulator person;
  for (int attempt = 0; attempt < 5; ++attempt) {
    wxGetTopLevelParent(&target)->Raise();
    PumpEvents();
    const wxRect place = target.GetScreenRect();
    person.MouseMove(place.GetPosition() + place.GetSize() / 2);
    person.MouseClick();
    if (PumpEventsUntil(arrived, std::chrono::seconds(3))) return true;
  }
  return false;
}

// A modal dialog opens help from its Help button: the call returns to the
// dialog at once, the help window stands beside the dialog and takes a
// click, and the dialog takes the next.
TEST_F(HelpBookTest, AModalDialogAndItsHelpWindowBothTakeClicks) {
  wxDialog dialog(nullptr, wxID_ANY, "New Action", wxPoint(20, 40), wxSize(320, 240));
  auto* help_button = new wxButton(&dialog, wxID_HELP, "&Help", wxPoint(10, 10));
  auto* cancel = new wxButton(&dialog, wxID_CANCEL, "&Cancel", wxPoint(10, 60));
  bool help_returned = false;
  bool help_blocked = false;
  bool help_clicked = false;
  bool dialog_clicked = false;
  cancel->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { dialog_clicked = true; });

  wxTheApp->CallAfter([&] {
    // Runs only while a help call that keeps its own loop holds on to it.
    wxTheApp->CallAfter([&] {
      if (help_returned) return;
      help_blocked = true;
      if (wxHtmlHelpFrame* help = HelpWindow()) help->Close();
    });
    manager::ShowHelpBook(Book(), 110, help_button);
    help_returned = true;
    wxHtmlHelpFrame* help = HelpWindow();
    if (help_blocked || help == nullptr) {
      dialog.EndModal(wxID_ABORT);
      return;
    }
    EXPECT_FALSE(help->GetScreenRect().Intersects(dialog.GetScreenRect()));
    wxHtmlWindow* page = help->GetHelpWindow()->GetHtmlWindow();
    page->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent& event) {
      help_clicked = true;
      event.Skip();
    });
    EXPECT_TRUE(
        PumpEventsUntil([&] { return page->IsShownOnScreen() && cancel->IsShownOnScreen(); }));
    EXPECT_TRUE(ClickUntil(*page, [&] { return help_clicked; }));
    EXPECT_TRUE(ClickUntil(*cancel, [&] { return dialog_clicked; }));
    dialog.EndModal(wxID_OK);
  });
  EXPECT_EQ(dialog.ShowModal(), wxID_OK);
  EXPECT_FALSE(help_blocked) << "the help call kept the dialog until help was closed";
  EXPECT_TRUE(help_clicked);
  EXPECT_TRUE(dialog_clicked);
}

struct Placement {
  const char* name;
  wxRect owner;
  wxRect expected;
};

TEST(HelpWindowPlace, BesideTheOwnerWhereThereIsRoom) {
  const wxRect display(0, 0, 1280, 1000);
  const Placement cases[] = {
      {"room on the right", {100, 50, 400, 300}, {500, 50, 700, 560}},
      {"less room on the right than asked for", {400, 50, 400, 300}, {800, 50, 480, 560}},
      {"room on the left only", {800, 50, 400, 300}, {100, 50, 700, 560}},
      {"low on the display", {100, 700, 400, 300}, {500, 440, 700, 560}},
      {"no room on either side", {200, 50, 800, 300}, {0, 50, 600, 560}},
  };
  for (const Placement& c : cases) {
    EXPECT_EQ(manager::PlaceHelpWindow(c.owner, display), c.expected) << c.name;
  }
  // A display smaller than the window asked for, with room beside the owner
  // and without.
  const wxRect small(0, 0, 640, 480);
  EXPECT_EQ(manager::PlaceHelpWindow({0, 0, 200, 200}, small), wxRect(200, 0, 440, 480));
  EXPECT_EQ(manager::PlaceHelpWindow({150, 0, 300, 200}, small), wxRect(0, 0, 360, 480));
}

}  // namespace
}  // namespace kttest
