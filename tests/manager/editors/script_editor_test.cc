// The script editor under a private X server: its form, the fields editor
// whose text only an accepted editor keeps, the test run with the real job
// object and the real engine (the fields script first, then the text as it
// stands; Stop ends a script that never would), and the remembered place,
// whose failed save does not cost the script.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/actions/script.h"
#include "ktjob/ijob.h"
#include "manager/controls/buttons.h"
#include "manager/editors/console_log.h"
#include "manager/editors/script_editor.h"
#include "manager/editors/script_placement.h"
#include "platform/com/activation.h"
#include "platform/registry.h"
#include "platform/vbscript/activescript.h"
#include "tests/manager/editors/editor_test_support.h"
#include "tests/manager/support/dialog_hook.h"
#include "tests/manager/support/fakes.h"

namespace {

namespace com = platform::com;
namespace reg = platform::registry;
using kttest::PressOk;
using namespace manager::script_ids;

// Uses a tool of the editor's toolbar as a click on it would.
void UseTool(wxDialog& form, int id) {
  wxWindow& toolbar = kttest::Control(form, kToolbar);
  wxCommandEvent click(wxEVT_TOOL, id);
  click.SetEventObject(&toolbar);
  toolbar.ProcessWindowEvent(click);
}

CodeEditor& Editor(wxDialog& form, int id) { return static_cast<CodeEditor&>(kttest::Control(form, id)); }

class ScriptEditor : public kttest::SeamsTest {
 protected:
  ScriptEditor() : frame_(new wxFrame(nullptr, wxID_ANY, "Printer")) {
    frame_->Show();
    action_.SetCode(L"x = 1");
    action_.SetTestFields(L"JobInfo.UserName = \"tester\"");
  }
  ~ScriptEditor() override { frame_->Destroy(); }

  void RegisterServers() {
    ASSERT_EQ(com::RegisterServer(com::VBScriptServerPath()), com::S_OK);
    ASSERT_EQ(com::RegisterServer(JobServerPath()), com::S_OK);
  }
  void AnswerEditor(int id, std::function<void(wxDialog&)> fill) {
    hook_.Answer({"ScriptEditorDialog", L"Script Action Editor", id, std::move(fill)});
  }
  // The test run's window: OK lets the run go to its end.
  void AnswerRun(int id, std::function<void(wxDialog&)> fill = {}) {
    hook_.Answer({"ScriptRunDialog", L"Script Test Run", id, std::move(fill)});
  }

  wxFrame* frame_;
  Script action_;
  kttest::DialogHook hook_;
};

TEST_F(ScriptEditor, FormAndToolbar) {
  AnswerEditor(wxID_CANCEL, [](wxDialog& form) {
    auto* toolbar = dynamic_cast<wxToolBar*>(form.FindWindow(kToolbar));
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->GetToolsCount(), 2u);
    EXPECT_EQ(toolbar->GetToolShortHelp(kRun), "Run script");
    EXPECT_EQ(toolbar->GetToolLongHelp(kRun), "Run Script");
    EXPECT_EQ(toolbar->GetToolShortHelp(kFields), "Set field values for testing");
    EXPECT_TRUE(toolbar->FindById(kRun)->GetNormalBitmap().IsOk());
    EXPECT_TRUE(toolbar->FindById(kFields)->GetNormalBitmap().IsOk());
    EXPECT_EQ(Editor(form, kCode).GetText(), "x = 1");
    EXPECT_TRUE(form.HasFlag(wxMAXIMIZE_BOX));
    EXPECT_TRUE(form.HasFlag(wxRESIZE_BORDER));
    EXPECT_EQ(static_cast<HelpButton&>(kttest::Control(form, kHelp)).Topic(), 140);
    EXPECT_FALSE(manager::ScriptEditorDialog::GetBitmapResource("other").IsOk());
    for (int id : {int{wxID_OK}, int{wxID_CANCEL}, kHelp}) EXPECT_TRUE(form.FindWindow(id)->IsEnabled());
  });
  EXPECT_FALSE(manager::EditScript(action_, frame_, nullptr));
}

TEST_F(ScriptEditor, TestFieldsAreKeptOnlyWhenTheEditorIsAccepted) {
  for (const int answer : {wxID_CANCEL, wxID_OK}) {
    hook_.Answer({"ScriptFieldsEditor", L"Script Fields Editor", wxID_OK, [](wxDialog& fields) {
                    EXPECT_EQ(fields.GetId(), kFieldsDialog);
                    EXPECT_EQ(Editor(fields, kFieldsCode).GetText(), "JobInfo.UserName = \"tester\"");
                    Editor(fields, kFieldsCode).SetText("JobInfo.Copies = 3");
                  }});
    AnswerEditor(answer, [](wxDialog& form) {
      UseTool(form, kFields);
      Editor(form, kCode).SetText("y = 2");
    });
    EXPECT_EQ(manager::EditScript(action_, frame_, nullptr), answer == wxID_OK);
    if (answer == wxID_CANCEL) {
      EXPECT_EQ(action_.TestFields(), L"JobInfo.UserName = \"tester\"");
      EXPECT_EQ(action_.Code(), L"x = 1");
    } else {
      EXPECT_EQ(action_.TestFields(), L"JobInfo.Copies = 3");
      EXPECT_EQ(action_.Code(), L"y = 2");
    }
  }
  EXPECT_EQ(hook_.Unused(), 0u);
}

// Both editors check their text as VBScript, whatever language the action
// names; the language itself passes through OK unchanged.
TEST_F(ScriptEditor, TextsAreCheckedAsVBScriptWhateverTheLanguage) {
  action_.SetLanguage(L"JScript");
  // OK, as the hook gives it, validates each dialog.
  hook_.Answer({"ScriptFieldsEditor", L"", wxID_OK, {}});
  AnswerEditor(wxID_OK, [](wxDialog& form) { UseTool(form, kFields); });
  EXPECT_TRUE(manager::EditScript(action_, frame_, nullptr));
  const auto& checks = seams_.scripts.checks;
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[0].code, L"JobInfo.UserName = \"tester\"");
  EXPECT_EQ(checks[0].language, L"VBScript");
  EXPECT_EQ(checks[1].code, L"x = 1");
  EXPECT_EQ(checks[1].language, L"VBScript");
  EXPECT_EQ(action_.Language(), L"JScript");
}

TEST_F(ScriptEditor, AFailingFieldsScriptIsShownAndTheUnsavedTextStillRuns) {
  RegisterServers();
  action_.SetTestFields(L"JobInfo.UserName = \"tester\"\nJobInfo.NoSuchField = 1");
  seams_.prompts.QueueAnswer(manager::Answer::kOk);  // the failure
  seams_.prompts.QueueAnswer(manager::Answer::kOk);  // the log line
  AnswerRun(wxID_OK);
  AnswerEditor(wxID_CANCEL, [](wxDialog& form) {
    // Typed, never accepted; it sees what the fields script set before it
    // failed.
    Editor(form, kCode).SetText("JobInfo.LogMessage \"main ran for \" & JobInfo.UserName");
    UseTool(form, kRun);
  });
  EXPECT_FALSE(manager::EditScript(action_, frame_, nullptr));

  const auto& boxes = seams_.prompts.messages;
  ASSERT_EQ(boxes.size(), 2u) << testing::PrintToString(seams_.prompts.MessageTexts());
  EXPECT_EQ(boxes[0].text.rfind(manager::kFieldsScriptFailed, 0), 0u);
  EXPECT_GT(boxes[0].text.size(), std::wstring(manager::kFieldsScriptFailed).size());
  EXPECT_EQ(boxes[0].caption, L"Error");
  EXPECT_EQ(boxes[0].icon, manager::Icon::kWarning);
  EXPECT_EQ(boxes[0].owner, nullptr);
  // The job's log line, as the message-box logger shows it, with a way to
  // stop the run.
  EXPECT_EQ(boxes[1].text, L"main ran for tester");
  EXPECT_EQ(boxes[1].caption, L"Kestrune");
  EXPECT_EQ(boxes[1].buttons, manager::Buttons::kOkStop);
  // A test run changes neither the action nor the configuration.
  EXPECT_EQ(action_.Code(), L"x = 1");
  EXPECT_EQ(seams_.configuration.saves, 0);
}

TEST_F(ScriptEditor, AFailingScriptShowsTheHostsTextAlone) {
  RegisterServers();
  action_.SetCode(L"x = 1 / 0");
  AnswerRun(wxID_OK);
  AnswerEditor(wxID_CANCEL, [](wxDialog& form) { UseTool(form, kRun); });
  manager::EditScript(action_, frame_, nullptr);
  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_EQ(seams_.prompts.messages[0].text.rfind(L"Script runtime error in line: 1", 0), 0u)
      << testing::PrintToString(seams_.prompts.MessageTexts());
}

TEST_F(ScriptEditor, StopEndsAScriptThatNeverWould) {
  RegisterServers();
  action_.SetTestFields(L"");
  action_.SetCode(L"Do : Loop");
  AnswerRun(wxID_CANCEL, [](wxDialog& window) {
    // Give the loop time to begin; the stop holds either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kttest::PressButton(window, manager::ScriptRunDialog::kStop);
  });
  AnswerEditor(wxID_CANCEL, [](wxDialog& form) { UseTool(form, kRun); });
  manager::EditScript(action_, frame_, nullptr);
  EXPECT_EQ(seams_.prompts.MessageTexts(),
            std::vector<std::wstring>{L"The script was stopped before its end."});
}

// A script that logs without end puts one box after another in front of the
// person, and the run window's Stop is never within reach: the box's own
// Stop ends the run, and after the stopped run's box the editor is there
// with its text, accepted or not.
TEST_F(ScriptEditor, AScriptThatLogsWithoutEndIsStoppedFromItsBox) {
  RegisterServers();
  action_.SetTestFields(L"");
  seams_.prompts.QueueAnswer(manager::Answer::kOk);
  seams_.prompts.QueueAnswer(manager::Answer::kOk);
  seams_.prompts.QueueAnswer(manager::Answer::kCancel);  // Stop
  AnswerRun(wxID_OK);
  const wxString script = "Do : LogMessage \"x\" : Loop";
  AnswerEditor(wxID_CANCEL, [&](wxDialog& form) {
    Editor(form, kCode).SetText(script);
    UseTool(form, kRun);
    EXPECT_EQ(Editor(form, kCode).GetText(), script);
  });
  manager::EditScript(action_, frame_, nullptr);
  EXPECT_EQ(seams_.prompts.MessageTexts(),
            (std::vector<std::wstring>{L"x", L"x", L"x", L"The script was stopped before its end."}));
  EXPECT_EQ(action_.Code(), L"x = 1");
}

TEST_F(ScriptEditor, WithoutTheJobObjectTheRunSaysSoAndNothingRuns) {
  AnswerRun(wxID_OK);
  AnswerEditor(wxID_CANCEL, [](wxDialog& form) { UseTool(form, kRun); });
  manager::EditScript(action_, frame_, nullptr);
  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_EQ(seams_.prompts.messages[0].text.rfind(L"The test run cannot start", 0), 0u);
}

TEST_F(ScriptEditor, OkSavesThePlaceAndTheNextOpeningRestoresIt) {
  int code = 0;
  AnswerEditor(wxID_OK, [&](wxDialog& form) {
    form.SetSize(40, 30, 640, 520);
    code = PressOk(form);
  });
  EXPECT_TRUE(manager::EditScript(action_, frame_, nullptr));
  EXPECT_EQ(code, wxID_OK);
  const manager::SavedPlacement saved = manager::ReadSavedPlacement();
  ASSERT_TRUE(saved.top && saved.bottom && saved.left && saved.right);
  EXPECT_EQ(*saved.right - *saved.left, 640u);
  EXPECT_EQ(*saved.bottom - *saved.top, 520u);

  wxRect opened;
  AnswerEditor(wxID_CANCEL, [&](wxDialog& form) { opened = form.GetRect(); });
  manager::EditScript(action_, frame_, nullptr);
  EXPECT_EQ(opened.GetSize(), wxSize(640, 520));
  EXPECT_EQ(opened.GetPosition(), wxPoint(static_cast<int>(*saved.left), static_cast<int>(*saved.top)));
}

TEST_F(ScriptEditor, APlaceThatCannotBeSavedIsReportedAndTheScriptIsStillAccepted) {
  int code = 0;
  const std::string root = std::getenv("KESTRUNE_ROOT");
  kttest::WriteFileBytes(root_.File("not-a-folder"), "x");
  AnswerEditor(wxID_OK, [&](wxDialog& form) {
    Editor(form, kCode).SetText("z = 3");
    // The registry store cannot be reached while OK saves the place.
    setenv("KESTRUNE_ROOT", root_.File("not-a-folder/root").c_str(), 1);
    code = PressOk(form);
    setenv("KESTRUNE_ROOT", root.c_str(), 1);
  });
  EXPECT_TRUE(manager::EditScript(action_, frame_, nullptr));
  EXPECT_EQ(code, wxID_OK);
  EXPECT_EQ(action_.Code(), L"z = 3");
  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_EQ(seams_.prompts.messages[0].text.rfind(
                L"The script editor's window position could not be saved.\n\n", 0),
            0u);
  EXPECT_NE(seams_.prompts.messages[0].text.find(L"scripteditordialogcontroller"), std::wstring::npos);
}

}  // namespace
