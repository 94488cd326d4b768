// The progress dialog of the printer commands and of Restore, as the wx
// seams open it: its size and place, kept while its messages change.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/frame.h>

#include "manager/seams/wx_seams.h"
#include "tests/manager/support/event_pump.h"
#include "tests/manager/support/fakes.h"

namespace kttest {
namespace {

const wxSize kProgressSize(manager::kProgressWidth, manager::kProgressHeight);

class ProgressDialogTest : public SeamsTest {
 protected:
  ProgressDialogTest()
      : frame_(new wxFrame(nullptr, wxID_ANY, "Kestrune Manager", wxPoint(50, 50), wxSize(800, 600))) {
    frame_->Show();
  }
  ~ProgressDialogTest() override {
    frame_->Destroy();
    PumpEvents();
  }
  // The shown dialog of that title.
  static wxDialog* Shown(const wxString& title) {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<wxDialog*>(window);
      if (dialog != nullptr && dialog->GetTitle() == title && dialog->IsShown()) return dialog;
    }
    return nullptr;
  }
  wxFrame* frame_;
};

TEST_F(ProgressDialogTest, PlacingSizesTheDialogAndMovesItUpAndLeft) {
  wxDialog dialog(frame_, wxID_ANY, "Placed", wxPoint(300, 200), wxSize(200, 60));
  manager::PlaceProgressDialog(dialog);
  EXPECT_TRUE(dialog.IsShown());
  EXPECT_EQ(dialog.GetSize(), kProgressSize);
  EXPECT_EQ(dialog.GetPosition(), wxPoint(300 - 75, 200 - 50));
}

// wx fits its progress dialog to its first message and again to any longer
// one; the dialog keeps the size it was given, and only a message that
// needs more room makes it wider.
TEST_F(ProgressDialogTest, TheDialogKeepsItsSizeWhileItsMessagesChange) {
  manager::WxSeams seams;
  std::unique_ptr<manager::IProgress> progress = manager::CurrentSeams().progress->Open(
      L"Edit Virtual Printer - Progress", L"Starting", 100, frame_);
  wxDialog* dialog = Shown("Edit Virtual Printer - Progress");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetSize(), kProgressSize);
  progress->Update(10);
  progress->Update(20, L"Changing printer driver");
  PumpEvents();
  EXPECT_EQ(dialog->GetSize(), kProgressSize);

  progress->Update(60, L"Renaming printer to a name a good deal longer than the dialog is wide");
  EXPECT_GT(dialog->GetSize().x, kProgressSize.x);
  EXPECT_EQ(dialog->GetSize().y, kProgressSize.y);
  progress.reset();
  EXPECT_EQ(Shown("Edit Virtual Printer - Progress"), nullptr);
}

}  // namespace
}  // namespace kttest
