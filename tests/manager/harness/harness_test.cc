// The harness itself: dialogs are answered without a person, a failed wx
// assertion fails the test, and the fakes are what commands reach.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "tests/manager/support/dialog_hook.h"
#include "tests/manager/support/fakes.h"

namespace {

using manager::Answer;
using manager::Buttons;
using manager::CurrentSeams;

TEST(DialogHook, AnswersAMessageBoxAndRecordsIt) {
  kttest::DialogHook hook;
  hook.Answer({"wxMessageDialog", L"Question", wxID_YES, {}});
  wxMessageDialog box(nullptr, "Start it now?", "A Question", wxYES_NO);
  EXPECT_EQ(box.ShowModal(), wxID_YES);
  ASSERT_EQ(hook.Shown().size(), 1u);
  EXPECT_EQ(hook.Shown()[0].class_name, "wxMessageDialog");
  EXPECT_EQ(hook.Shown()[0].title, L"A Question");
  EXPECT_EQ(hook.Shown()[0].message, L"Start it now?");
  EXPECT_EQ(hook.Unused(), 0u);
}

TEST(DialogHook, FillsTheControlsAndRunsTheValidatorsOnOk) {
  wxString value = "before";
  wxDialog dialog(nullptr, wxID_ANY, "Edit");
  auto* text = new wxTextCtrl(&dialog, 100, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                              wxTextValidator(wxFILTER_NONE, &value));
  kttest::DialogHook hook;
  hook.Answer({{}, {}, wxID_OK, [](wxDialog& d) {
                 auto* control = dynamic_cast<wxTextCtrl*>(d.FindWindow(100));
                 ASSERT_NE(control, nullptr);
                 EXPECT_EQ(control->GetValue(), "before");  // the validator filled it
                 control->SetValue("after");
               }});
  EXPECT_EQ(dialog.ShowModal(), wxID_OK);
  EXPECT_EQ(value, "after");
  (void)text;
}

TEST(DialogHook, AValidatorRefusalEndsTheDialogCancelled) {
  wxString value;
  wxDialog dialog(nullptr, wxID_ANY, "Edit");
  new wxTextCtrl(&dialog, 100, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                 wxTextValidator(wxFILTER_EMPTY, &value));
  kttest::DialogHook hook;
  hook.Answer({{}, {}, wxID_OK, {}});
  // The validator's own box is a dialog too; answer it.
  hook.Answer({"wxMessageDialog", {}, wxID_OK, {}});
  EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
  ASSERT_FALSE(hook.Shown().empty());
  EXPECT_TRUE(hook.Shown().back().refused_by_validator);
}

TEST(DialogHook, AnUnexpectedDialogFailsTheTest) {
  kttest::DialogHook hook;
  wxMessageDialog box(nullptr, "Nobody asked", "Surprise");
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(box.ShowModal(), wxID_CANCEL), "did not expect");
}

TEST(AssertHandler, AFailedWxAssertionFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(wxFAIL_MSG("deliberate"), "deliberate");
}

TEST(FakeSeams, AreInstalledForTheirLifeOnly) {
  manager::IPrompts* before = CurrentSeams().prompts;
  {
    kttest::FakeSeams fakes;
    EXPECT_EQ(CurrentSeams().prompts, &fakes.prompts);
    EXPECT_EQ(CurrentSeams().service_control, &fakes.service_control);
  }
  EXPECT_EQ(CurrentSeams().prompts, before);
}

TEST(FakeSeams, PromptsAnswerInOrderAndOkBoxesByThemselves) {
  kttest::FakeSeams fakes;
  fakes.prompts.QueueAnswer(Answer::kNo);
  EXPECT_EQ(CurrentSeams().prompts->ShowMessage({L"Sure?", L"K", Buttons::kYesNo}), Answer::kNo);
  EXPECT_EQ(CurrentSeams().prompts->ShowMessage({L"Done.", L"K", Buttons::kOk}), Answer::kOk);
  EXPECT_EQ(fakes.prompts.MessageTexts(), (std::vector<std::wstring>{L"Sure?", L"Done."}));
  EXPECT_NONFATAL_FAILURE(
      EXPECT_EQ(CurrentSeams().prompts->ShowMessage({L"Again?", L"K", Buttons::kYesNo}),
                Answer::kNo),
      "did not expect");
}

TEST(FakeSeams, ServiceControlFollowsItsScript) {
  kttest::FakeSeams fakes;
  fakes.service_control.QueueStates(
      {manager::ServiceState::kStartPending, manager::ServiceState::kStopped});
  fakes.service_control.state_after_start = manager::ServiceState::kRunning;
  auto& control = *CurrentSeams().service_control;
  EXPECT_EQ(control.Query(L"Kestrune"), manager::ServiceState::kStartPending);
  EXPECT_EQ(control.Query(L"Kestrune"), manager::ServiceState::kStopped);
  EXPECT_EQ(control.Query(L"Kestrune"), manager::ServiceState::kStopped);
  control.Start(L"Kestrune");
  EXPECT_EQ(control.Query(L"Kestrune"), manager::ServiceState::kRunning);
  EXPECT_EQ(fakes.service_control.started, std::vector<std::wstring>{L"Kestrune"});
}

TEST(FakeSeams, ProgressAndSleepAreRecorded) {
  kttest::FakeSeams fakes;
  {
    auto bar = CurrentSeams().progress->Open(L"Working", L"Step", 3, nullptr);
    bar->Update(2, L"Two");
    EXPECT_EQ(fakes.progress.open_now, 1);
  }
  EXPECT_EQ(fakes.progress.open_now, 0);
  ASSERT_EQ(fakes.progress.events.size(), 3u);
  EXPECT_EQ(fakes.progress.events[1].value, 2);
  CurrentSeams().sleeper->Sleep(std::chrono::milliseconds(100));
  CurrentSeams().sleeper->Sleep(std::chrono::milliseconds(100));
  EXPECT_EQ(fakes.sleeper.Total(), std::chrono::milliseconds(200));
}

}  // namespace
