// A modal dialog and the help window it opened both take a person's clicks,
// sent through the display's pointer (the case runs on a display of its
// own, see CMakeLists.txt, so no other test's window takes them).
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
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

}  // namespace
}  // namespace kttest
