// A modal dialog and the help window it opened, as a person uses them
// through the display's pointer and the window manager (each case runs on a
// display of its own, see CMakeLists.txt, so no other test's window takes
// the clicks): both take clicks, help closes while the dialog is open, and
// help stays above the main window while it is shown for the dialog.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/html/htmlwin.h>

#include "manager/seams/help_book.h"
#include "tests/manager/seams/help_window.h"
#include "tests/manager/support/window_requests.h"

namespace kttest {
namespace {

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
    // Where the window manager chose is where it stands (the centre).
    EXPECT_TRUE(PlaceOnScreen(dialog, wxPoint(20, 40)));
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
    EXPECT_TRUE(PumpEventsUntilSteady([&] {
      return !help->GetScreenRect().Intersects(dialog.GetScreenRect());
    })) << "help at " << help->GetScreenRect() << ", the dialog at " << dialog.GetScreenRect();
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

// The help window's close box (or Alt+F4) closes it while the dialog that
// asked for it is open, and the dialog goes on taking clicks.
TEST_F(HelpBookTest, HelpClosesWhileTheDialogThatAskedIsOpen) {
  wxDialog dialog(nullptr, wxID_ANY, "New Action", wxPoint(20, 40), wxSize(320, 240));
  auto* help_button = new wxButton(&dialog, wxID_HELP, "&Help", wxPoint(10, 10));
  auto* cancel = new wxButton(&dialog, wxID_CANCEL, "&Cancel", wxPoint(10, 60));
  bool help_closed = false;
  wxTheApp->CallAfter([&] {
    EXPECT_TRUE(OnScreen(dialog));
    manager::ShowHelpBook(Book(), 110, help_button);
    wxHtmlHelpFrame* help = HelpWindow();
    if (help == nullptr ||
        !PumpEventsUntil([&] { return help->GetHelpWindow()->GetHtmlWindow()->IsShownOnScreen(); })) {
      dialog.EndModal(wxID_ABORT);
      return;
    }
    RequestClose(*help);
    help_closed = PumpEventsUntil([] { return HelpWindow() == nullptr; }, std::chrono::seconds(10));
    if (!ClickUntil(*cancel, [&] { return !dialog.IsModal(); })) dialog.EndModal(wxID_ABORT);
  });
  EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
  EXPECT_TRUE(help_closed) << "the help window ignored its close box";
}

// A click in the dialog raises the main window with it (the dialog belongs
// to it): the help window the dialog asked for stays above both, until the
// dialog has gone.
TEST_F(HelpBookTest, HelpShownForADialogStaysAboveTheMainWindow) {
  auto* main_window = new wxFrame(nullptr, wxID_ANY, "Kestrune Manager", wxDefaultPosition,
                                  wxSize(600, 500));
  main_window->Show();
  ASSERT_TRUE(OnScreen(*main_window));
  bool above_when_shown = false;
  bool above_after_click = false;
  {
    wxDialog dialog(main_window, wxID_ANY, "New Action", wxDefaultPosition, wxSize(320, 240));
    auto* help_button = new wxButton(&dialog, wxID_HELP, "&Help", wxPoint(10, 10));
    auto* cancel = new wxButton(&dialog, wxID_CANCEL, "&Cancel", wxPoint(10, 60));
    bool dialog_clicked = false;
    cancel->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { dialog_clicked = true; });
    wxTheApp->CallAfter([&] {
      EXPECT_TRUE(OnScreen(dialog));
      manager::ShowHelpBook(Book(), 110, help_button);
      wxHtmlHelpFrame* help = HelpWindow();
      if (help == nullptr) {
        dialog.EndModal(wxID_ABORT);
        return;
      }
      above_when_shown = PumpEventsUntilSteady([&] { return StandsAbove(*help, *main_window); });
      EXPECT_TRUE(ClickUntil(*cancel, [&] { return dialog_clicked; }));
      // The window manager restacks as it passes the click on.
      above_after_click =
          PumpEventsUntilSteady([&] { return StandsAbove(*help, *main_window); });
      dialog.EndModal(wxID_OK);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
  }
  EXPECT_TRUE(above_when_shown);
  EXPECT_TRUE(above_after_click) << "help went behind the main window";
  // With the dialog gone, help is the program's again: the main window
  // comes above it when raised.
  wxHtmlHelpFrame* help = HelpWindow();
  ASSERT_NE(help, nullptr);
  main_window->Raise();
  EXPECT_TRUE(PumpEventsUntilSteady([&] { return StandsAbove(*main_window, *help); }));
  main_window->Destroy();
  PumpEvents();
}

}  // namespace
}  // namespace kttest
