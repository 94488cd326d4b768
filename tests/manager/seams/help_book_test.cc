// The one help window of the program, driven through the real help
// controller on a desktop: it outlives the windows that asked for it, it
// stands beside each window that asks, and its page keeps a width at which
// it reads. (Its clicks: help_clicks_test.cc.)
#include "manager/seams/help_book.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/html/htmlwin.h>
#include <wx/treectrl.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/manager/seams/help_window.h"
#include "tests/manager/support/gtk_warnings.h"
#include "tests/manager/support/window_requests.h"

namespace kttest {
namespace {

void Destroy(wxWindow* window) {
  window->Destroy();
  PumpEvents();
}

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

// The help window is shown laid out, its notebook's pages included: GTK
// gives each control the size wx gave it before, and a contents tree left at
// wx's first 10 x 10 pixels has no room for its scroll bar (GTK's critical
// warning "gtk_box_gadget_distribute: assertion 'size >= 0' failed").
TEST_F(HelpBookTest, TheHelpWindowIsLaidOutBeforeItIsShown) {
  auto* main_window = new wxFrame(nullptr, wxID_ANY, "Kestrune Manager");
  main_window->Show();
  manager::ShowHelpBook(Book(), 10, main_window);
  ASSERT_NE(HelpWindow(), nullptr);
  wxTreeCtrl* contents = nullptr;
  std::function<void(wxWindow*)> find = [&](wxWindow* window) {
    if (auto* tree = dynamic_cast<wxTreeCtrl*>(window)) contents = tree;
    for (wxWindow* child : window->GetChildren()) find(child);
  };
  find(HelpWindow());
  ASSERT_NE(contents, nullptr);
  EXPECT_GT(contents->GetSize().x, 100);
  EXPECT_GT(contents->GetSize().y, 100);
  Destroy(main_window);
}

// Help asked for again by another window moves beside that window, off the
// window it would cover; once the person has moved it, it stays where they
// put it.
TEST_F(HelpBookTest, HelpStandsBesideEachWindowThatAsksUntilThePersonMovesIt) {
  auto* main_window = new wxFrame(nullptr, wxID_ANY, "Kestrune Manager", wxDefaultPosition,
                                  wxSize(300, 200));
  main_window->Show();
  ASSERT_TRUE(PlaceOnScreen(*main_window, wxPoint(0, 0)));
  manager::ShowHelpBook(Book(), 10, main_window);
  wxHtmlHelpFrame* help = HelpWindow();
  ASSERT_NE(help, nullptr);
  ASSERT_TRUE(OnScreen(*help));
  EXPECT_TRUE(PumpEventsUntilSteady([&] {
    return !help->GetRect().Intersects(main_window->GetRect());
  })) << "help at " << help->GetRect() << ", the main window at " << main_window->GetRect();

  // A dialog over the help window, with room for help at its left, asks.
  auto* editor = new wxDialog(main_window, wxID_ANY, "Write File", wxDefaultPosition,
                              wxSize(250, 200));
  editor->Show();
  ASSERT_TRUE(PlaceOnScreen(*editor, wxPoint(600, 100)));
  ASSERT_TRUE(help->GetRect().Intersects(editor->GetRect()));
  manager::ShowHelpBook(Book(), 80, editor);
  ASSERT_EQ(HelpWindow(), help);
  const wxRect beside = manager::PlaceHelpWindow(editor->GetRect(), wxDisplay(0u).GetClientArea());
  EXPECT_FALSE(beside.Intersects(editor->GetRect()));
  EXPECT_TRUE(PumpEventsUntilSteady([&] { return help->GetRect() == beside; }))
      << "help at " << help->GetRect() << ", beside the dialog is " << beside;

  // Moved by the person, it stays.
  help->Move(30, 60);
  ASSERT_TRUE(PumpEventsUntilSteady([&] { return help->GetPosition() == wxPoint(30, 60); }));
  manager::ShowHelpBook(Book(), 10, main_window);
  EXPECT_TRUE(PumpEventsUntilSteady([&] { return help->GetPosition() == wxPoint(30, 60); }))
      << "help at " << help->GetRect();
  Destroy(editor);
  Destroy(main_window);
}

// The wizard's Help, closed as a person closes it (Alt+F4) and asked for
// again, twenty times, the wizard moved between where it opened and where
// help has room for no more than its least width, and a box answered
// before each request: each time help stands beside the wizard, also when
// asked for again while it is open, and GTK has nothing to say of it. After
// a window had closed, the window manager now and then put a new help
// window at the screen's corner, laid out at almost no size, and help took
// that for a move by the person and stayed there; at its least width it
// stood 2 pixels wider than placed; and the wizard, moved after help had
// closed, was taken to stand 20 pixels off. Moved by the person and
// closed, help opens beside the wizard again.
TEST_F(HelpBookTest, HelpOpensBesideTheAskingDialogEveryTime) {
  auto* main_window = new wxFrame(nullptr, wxID_ANY, "Kestrune Manager", wxDefaultPosition,
                                  wxSize(600, 500));
  main_window->Show();
  ASSERT_TRUE(PlaceOnScreen(*main_window, wxPoint(0, 0)));
  auto* wizard_window = new wxDialog(main_window, wxID_ANY, "Create Virtual Printer",
                                     wxDefaultPosition, wxSize(420, 360));
  wxDialog& wizard = *wizard_window;
  auto* help_button = new wxButton(&wizard, wxID_HELP, "&Help", wxPoint(10, 10));
  GtkWarnings gtk;
  std::vector<std::string> misplaced;
  wxTheApp->CallAfter([&] {
    if (!OnScreen(wizard)) {
      wizard.EndModal(wxID_ABORT);
      return;
    }
    const wxRect display = wxDisplay(0u).GetClientArea();
    const wxPoint opened_at = wizard.GetPosition();
    const wxPoint least_room(250, 100);
    EXPECT_EQ(manager::PlaceHelpWindow(wxRect(least_room, wizard.GetSize()), display).width,
              manager::kHelpLeastWidth);
    const auto ask = [&](const std::string& when) {
      manager::ShowHelpBook(Book(), 10, help_button);
      const wxRect beside = manager::PlaceHelpWindow(wizard.GetRect(), display);
      wxHtmlHelpFrame* help = HelpWindow();
      if (help != nullptr && PumpEventsUntilSteady([&] { return help->GetRect() == beside; })) {
        return;
      }
      const std::string stands =
          help ? " at " + testing::PrintToString(help->GetRect()) : " not open";
      misplaced.push_back(when + stands + ", beside the wizard is " +
                          testing::PrintToString(beside));
    };
    const auto close = [&] {
      if (wxHtmlHelpFrame* help = HelpWindow()) RequestClose(*help);
      return PumpEventsUntil([] { return HelpWindow() == nullptr; });
    };
    for (int time = 1; time <= 20; ++time) {
      if (!PlaceOnScreen(wizard, time % 2 == 1 ? opened_at : least_room)) {
        misplaced.push_back("the wizard not moved, time " + std::to_string(time));
      }
      // A box answered in between.
      auto* box = new wxDialog(&wizard, wxID_ANY, "Kestrune", wxDefaultPosition, wxSize(200, 100));
      box->Show();
      if (!OnScreen(*box)) misplaced.push_back("no box, time " + std::to_string(time));
      box->Destroy();
      PumpEventsUntil([&] { return !wxTopLevelWindows.Member(box); });
      ask("opened, time " + std::to_string(time));
      ask("asked for again, time " + std::to_string(time));
      if (!close()) misplaced.push_back("not closed, time " + std::to_string(time));
    }
    ask("opened once more");
    if (wxHtmlHelpFrame* help = HelpWindow()) {
      help->Move(30, 60);
      PumpEventsUntilSteady([&] { return help->GetPosition() == wxPoint(30, 60); });
    }
    close();
    ask("opened after the person had moved it and closed it");
    wizard.EndModal(wxID_OK);
  });
  EXPECT_EQ(wizard.ShowModal(), wxID_OK);
  EXPECT_EQ(misplaced, std::vector<std::string>{});
  EXPECT_EQ(gtk.Messages(), std::vector<std::string>{});
  main_window->Destroy();
  PumpEvents();
}

// Beside a window that leaves too little room for a help page (a column of
// about a hundred pixels, a word to a line), help stands over the window
// instead, and its page keeps a readable width also when the person makes
// the window narrower.
TEST_F(HelpBookTest, TheHelpPageIsNeverNarrowerThanAPageReads) {
  const wxRect display = wxDisplay(0u).GetClientArea();
  auto* main_window = new wxFrame(nullptr, wxID_ANY, "Kestrune Manager", wxDefaultPosition,
                                  wxSize(display.width - 370, 400));
  main_window->Show();
  ASSERT_TRUE(PlaceOnScreen(*main_window, display.GetPosition()));
  manager::ShowHelpBook(Book(), 10, main_window);
  wxHtmlHelpFrame* help = HelpWindow();
  ASSERT_NE(help, nullptr);
  wxHtmlWindow* page = help->GetHelpWindow()->GetHtmlWindow();
  const auto page_reads = [&] { return page->GetSize().x >= manager::kHelpPageLeastWidth; };
  const wxRect over = manager::PlaceHelpWindow(main_window->GetRect(), display);
  EXPECT_EQ(over.GetPosition(), display.GetPosition());
  EXPECT_GE(over.width, manager::kHelpLeastWidth);
  EXPECT_TRUE(PumpEventsUntilSteady([&] { return help->GetRect() == over && page_reads(); }))
      << "help at " << help->GetRect() << " where " << over << " was expected, page "
      << page->GetSize().x << " wide";

  // Made narrower than it can be by the person: the window keeps its least
  // width, and the page its column.
  help->SetSize(help->GetPosition().x, help->GetPosition().y, 300, 400);
  EXPECT_TRUE(PumpEventsUntilSteady([&] {
    return help->GetSize() == wxSize(manager::kHelpLeastWidth, 400) && page_reads();
  })) << "window " << help->GetSize().x << "x" << help->GetSize().y << ", page "
      << page->GetSize().x;
  Destroy(main_window);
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
      {"less room on the right than asked for", {500, 50, 250, 300}, {750, 50, 530, 560}},
      {"room on the left only", {800, 50, 400, 300}, {100, 50, 700, 560}},
      {"low on the display", {100, 700, 400, 300}, {500, 440, 700, 560}},
      {"no room on either side", {200, 50, 800, 300}, {0, 50, 600, 560}},
      {"too little room for a page beside it", {0, 50, 900, 300}, {0, 50, 490, 560}},
  };
  for (const Placement& c : cases) {
    EXPECT_EQ(manager::PlaceHelpWindow(c.owner, display), c.expected) << c.name;
  }
}

// On a small display the window overlaps its owner rather than go narrower
// than a help page reads; a display narrower than that takes it whole.
TEST(HelpWindowPlace, OverTheOwnerRatherThanNarrowerThanAPageReads) {
  const wxRect small(0, 0, 640, 480);
  EXPECT_EQ(manager::PlaceHelpWindow({0, 0, 200, 200}, small), wxRect(0, 0, 490, 480));
  EXPECT_EQ(manager::PlaceHelpWindow({150, 0, 300, 200}, small), wxRect(0, 0, 490, 480));
  EXPECT_EQ(manager::PlaceHelpWindow({0, 0, 100, 100}, wxRect(0, 0, 400, 300)),
            wxRect(0, 0, 400, 300));
  EXPECT_EQ(manager::PlaceHelpWindow({50, 20, 200, 100}, wxRect(0, 0, 320, 240)),
            wxRect(0, 0, 320, 240));
}

}  // namespace
}  // namespace kttest
