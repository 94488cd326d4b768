// The progress dialog of the printer commands and of Restore, as the wx
// seams open it: its size and place, kept while its messages change, and
// each update drawn before the command goes on.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/gauge.h>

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
  // Opens the wx seams' progress dialog over the frame; `dialog` is the
  // dialog shown.
  std::unique_ptr<manager::IProgress> Open(const std::wstring& title, wxDialog*& dialog) {
    std::unique_ptr<manager::IProgress> progress =
        manager::CurrentSeams().progress->Open(title, L"Starting", 100, frame_);
    dialog = Shown(title);
    return progress;
  }
  wxFrame* frame_;
  manager::WxSeams wx_seams_;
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
  wxDialog* dialog = nullptr;
  std::unique_ptr<manager::IProgress> progress = Open(L"Edit Virtual Printer - Progress", dialog);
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

// What GTK did with the gauge: its bar is measured out when it is laid out
// ('a', at the value it has then) and shown when it is drawn ('d').
struct GaugeWork {
  std::string steps;
  void Note(char step) { steps += step; }
};

void NoteLaidOut(GtkWidget*, GdkRectangle*, GaugeWork* work) { work->Note('a'); }
void NoteDrawn(GtkWidget*, cairo_t*, GaugeWork* work) { work->Note('d'); }

// The commands pause for a second on the GUI thread after "Complete": the
// gauge must have been laid out at its new value and drawn before that, or
// it shows the old bar for the whole pause.
TEST_F(ProgressDialogTest, EachUpdateIsDrawnBeforeItReturns) {
  wxDialog* dialog = nullptr;
  std::unique_ptr<manager::IProgress> progress = Open(L"Create Virtual Printer - Progress", dialog);
  ASSERT_NE(dialog, nullptr);
  wxGauge* gauge = nullptr;
  for (wxWindow* child : dialog->GetChildren()) {
    if ((gauge = dynamic_cast<wxGauge*>(child)) != nullptr) break;
  }
  ASSERT_NE(gauge, nullptr);
  GaugeWork work;
  g_signal_connect(gauge->GetHandle(), "size-allocate", G_CALLBACK(NoteLaidOut), &work);
  g_signal_connect(gauge->GetHandle(), "draw", G_CALLBACK(NoteDrawn), &work);
  // As in a command: update after update, and no event loop in between.
  for (const int value : {10, 99}) {
    work.steps.clear();
    progress->Update(value, value == 99 ? L"Complete" : L"");
    const std::size_t laid_out = work.steps.find('a');
    EXPECT_NE(laid_out, std::string::npos) << value;
    EXPECT_NE(work.steps.find('d', laid_out), std::string::npos) << value << " " << work.steps;
  }
  g_signal_handlers_disconnect_by_data(gauge->GetHandle(), &work);
}

}  // namespace
}  // namespace kttest
