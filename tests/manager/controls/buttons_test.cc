#include "manager/controls/buttons.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include "common/exception.h"
#include "manager/controls/field_menu.h"
#include "manager/seams/help_book.h"
#include "platform/root.h"
#include "tests/manager/support/event_pump.h"
#include "tests/manager/support/fakes.h"

namespace kttest {
namespace {

constexpr int kTargetId = 10001;

class ButtonsTest : public SeamsTest {
 protected:
  ButtonsTest() : frame_(new wxFrame(nullptr, wxID_ANY, "Buttons")) {
    target_ = new wxTextCtrl(frame_, kTargetId, "");
    frame_->Show();
  }
  ~ButtonsTest() override {
    frame_->Destroy();
    PumpEvents();
  }
  void Click(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
  }
  wxFrame* frame_;
  wxTextCtrl* target_;
};

TEST_F(ButtonsTest, TheFieldMenuOffersTheTokensAndAPickChoosesOne) {
  FieldMenu menu;
  ASSERT_EQ(menu.GetMenuItemCount(), 26u);
  EXPECT_EQ(menu.GetLabelText(1), "Job Identifier (?ID?)");
  EXPECT_EQ(menu.GetLabelText(26), "Paper Size (?PS?)");
  wxCommandEvent pick(wxEVT_MENU, 8);
  pick.SetEventObject(&menu);
  menu.ProcessEvent(pick);
  EXPECT_EQ(menu.Chosen(), L"?DY?");
}

TEST_F(ButtonsTest, InsertFieldReplacesTheSelectionAndACancelledMenuKeepsIt) {
  auto* button = new InsertFieldButton(frame_, 10048, kTargetId);
  EXPECT_EQ(button->GetLabel(), "Insert Field");
  EXPECT_EQ(button->GetName(), "button");
  target_->SetValue("/out/abc.prn");
  target_->SetSelection(5, 8);
  button->InsertToken(L"");  // Escape
  EXPECT_EQ(target_->GetValue(), "/out/abc.prn");
  long from = 0, to = 0;
  target_->GetSelection(&from, &to);
  EXPECT_EQ(from, 5);
  EXPECT_EQ(to, 8);
  button->InsertToken(L"?DY?");
  EXPECT_EQ(target_->GetValue(), "/out/?DY?.prn");
  // Without a selection, at the caret.
  target_->SetInsertionPoint(5);
  button->InsertToken(L"?SN?");
  EXPECT_EQ(target_->GetValue(), "/out/?SN??DY?.prn");
}

TEST_F(ButtonsTest, BrowseReplacesTheWholeTextOnlyWhenAFileIsChosen) {
  auto* button = new BrowseButton(frame_, 10045, kTargetId, L"Program Files (*.exe)|*.exe");
  EXPECT_EQ(button->GetLabel(), "&Browse ...");
  target_->SetValue("?PF? old");
  seams_.prompts.QueueFile(std::nullopt);
  Click(button);
  EXPECT_EQ(target_->GetValue(), "?PF? old");
  seams_.prompts.QueueFile(L"/opt/tool/run.exe");
  Click(button);
  EXPECT_EQ(target_->GetValue(), "/opt/tool/run.exe");
  ASSERT_EQ(seams_.prompts.file_requests.size(), 2u);
  const manager::FileRequest& request = seams_.prompts.file_requests[0];
  EXPECT_EQ(request.mode, manager::FileRequest::Mode::kOpen);
  EXPECT_EQ(request.title, L"Choose a file");
  EXPECT_EQ(request.wildcard, L"Program Files (*.exe)|*.exe");
}

TEST_F(ButtonsTest, HelpOpensItsTopicAndShowsWhyItCannot) {
  auto* button = new HelpButton(frame_, 10050, 80);
  EXPECT_EQ(button->GetLabel(), "&Help");
  Click(button);
  ASSERT_EQ(seams_.shell.help.size(), 1u);
  EXPECT_EQ(seams_.shell.help[0].topic, 80);
  EXPECT_EQ(seams_.shell.help[0].owner, static_cast<wxWindow*>(button));
  EXPECT_TRUE(seams_.prompts.messages.empty());

  seams_.shell.fail_with = Exception(L"Problem launching help file", 26, L"help").Message();
  Click(button);
  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_EQ(seams_.prompts.messages[0].text, L"Problem launching help file (help-26)");
  EXPECT_EQ(seams_.prompts.messages[0].caption, L"Error");
  EXPECT_EQ(seams_.prompts.messages[0].icon, manager::Icon::kWarning);
  EXPECT_EQ(seams_.prompts.messages[0].owner, static_cast<wxWindow*>(button));
}

// The book beside the program answers every topic the dialogs ask for; a
// book that is missing or unreadable gives the help file's text.
TEST_F(ButtonsTest, TheHelpBookHasAPageForEveryTopic) {
  const std::string book = platform::ExecutableDir() + "/kt3_help.zip";
  for (int topic : {10, 50, 70, 80, 85, 100, 110, 125, 130, 140, 145, 147, 160, 167}) {
    EXPECT_NO_THROW(manager::ShowHelpBook(book, topic, frame_)) << topic;
  }
  const std::wstring failure = L"Problem launching help file (help-26)";
  for (const std::string& bad : {root_.File("missing.zip"), root_.File("broken.zip")}) {
    WriteFileBytes(root_.File("broken.zip"), "not a zip");
    try {
      manager::ShowHelpBook(bad, 10, frame_);
      ADD_FAILURE() << bad;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), failure);
    }
  }
  EXPECT_THROW(manager::ShowHelpBook(book, 11, frame_), Exception);
  PumpEvents();
}

}  // namespace
}  // namespace kttest
