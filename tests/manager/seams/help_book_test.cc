// The one help window of the program, driven through the real help
// controller: it outlives the windows that asked for it, and it stands
// beside the window that asked. (Its clicks: help_clicks_test.cc.)
#include "manager/seams/help_book.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/html/htmlwin.h>
#include <wx/treectrl.h>

#include <functional>

#include "tests/manager/seams/help_window.h"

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
