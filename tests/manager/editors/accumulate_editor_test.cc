// The Accumulate editor under a private X server: its form, the check boxes
// that enable their trigger's fields, the checks of OK on the texts as
// typed, what OK stores and Cancel leaves, and the flags its children get.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/frame.h>

#include <memory>

#include "common/actions/accumulate.h"
#include "common/actions/writefileout.h"
#include "manager/controls/action_editor_table.h"
#include "manager/controls/buttons.h"
#include "manager/editors/accumulate_editor.h"
#include "tests/manager/editors/editor_test_support.h"
#include "tests/manager/support/dialog_hook.h"
#include "tests/manager/support/fakes.h"

namespace {

using kttest::Control;
using kttest::PressOk;
using kttest::SetTextOf;
using namespace manager::accumulate_ids;

// Ticks or clears a trigger's check box as a click does: the box changes
// and its handlers run.
void Tick(wxWindow& form, int id, bool on) {
  kttest::SetChecked(form, id, on);
  wxCommandEvent click(wxEVT_CHECKBOX, id);
  click.SetEventObject(&Control(form, id));
  click.SetInt(on ? 1 : 0);
  Control(form, id).ProcessWindowEvent(click);
}

bool Enabled(wxWindow& form, int id) { return Control(form, id).IsEnabled(); }

int Selection(wxWindow& form, int id) {
  auto* choice = dynamic_cast<wxChoice*>(&Control(form, id));
  return choice ? choice->GetSelection() : -2;
}

class AccumulateEditor : public kttest::SeamsTest {
 protected:
  AccumulateEditor() : frame_(new wxFrame(nullptr, wxID_ANY, "Printer")) {
    frame_->Show();
    action_.SetTimeoutTriggerEnabled(true);
    action_.SetTimeoutSeconds(45);
    action_.SetFileSize(250);
    action_.SetFileSizeUnit(1);
    action_.SetSearchTriggerText(L"INVOICE");
    action_.SetSearchType(1);
    action_.children().Add(std::make_shared<WriteFileOut>());
  }
  ~AccumulateEditor() override { frame_->Destroy(); }

  bool Edit(int answer, std::function<void(wxDialog&)> fill, EditFlags* flags = nullptr) {
    hook_.Answer({"AccumulateDialog", L"Accumulate", answer, std::move(fill)});
    return manager::EditAccumulate(action_, frame_, flags);
  }

  wxFrame* frame_;
  Accumulate action_;
  kttest::DialogHook hook_;
};

TEST_F(AccumulateEditor, FormControls) {
  Edit(wxID_CANCEL, [](wxDialog& form) {
    EXPECT_EQ(form.GetId(), kDialog);
    kttest::ExpectControls(form, {
        {kTimeoutOn, "wxCheckBox", L"Timeout of", "wxGenericValidator"},
        {kTimeout, "wxTextCtrl", L"", "NumberValidator"},
        {kSizeOn, "wxCheckBox", L"File size of", "wxGenericValidator"},
        {kSize, "wxTextCtrl", L"", "NumberValidator"},
        {kSizeUnit, "other", L"", "wxGenericValidator"},
        {kSearchOn, "wxCheckBox", L"Trigger text", "wxGenericValidator"},
        {kSearchText, "wxTextCtrl", L"", "TextValidator"},
        {kSearchType, "other", L"", "wxGenericValidator"},
        {kActions, "ActionsBox", L"", ""},
        {wxID_OK, "wxButton", L"&OK", ""},
        {wxID_CANCEL, "wxButton", L"&Cancel", ""},
        {kHelp, "HelpButton", L"", ""},
    });
    EXPECT_EQ(kttest::StaticBoxLabels(form), (std::vector<std::wstring>{L"Triggers:", L"Actions:"}));
    EXPECT_EQ(kttest::StaticTexts(form), (std::vector<std::wstring>{L"seconds", L"in"}));
    EXPECT_EQ(static_cast<HelpButton&>(Control(form, kHelp)).Topic(), 145);
    EXPECT_NE(form.GetDefaultItem(), form.FindWindow(wxID_OK));
  });
}

TEST_F(AccumulateEditor, CheckBoxesEnableTheirFieldsWhichKeepTheStoredValues) {
  Edit(wxID_CANCEL, [](wxDialog& form) {
    // As opened: only the time-out is on; the others show their values
    // in disabled fields.
    EXPECT_TRUE(Enabled(form, kTimeout));
    EXPECT_FALSE(Enabled(form, kSize));
    EXPECT_FALSE(Enabled(form, kSizeUnit));
    EXPECT_FALSE(Enabled(form, kSearchText));
    EXPECT_FALSE(Enabled(form, kSearchType));
    EXPECT_EQ(kttest::TextOf(form, kTimeout), L"45");
    EXPECT_EQ(kttest::TextOf(form, kSize), L"250");
    EXPECT_EQ(Selection(form, kSizeUnit), 1);
    EXPECT_EQ(kttest::TextOf(form, kSearchText), L"INVOICE");
    EXPECT_EQ(Selection(form, kSearchType), 1);

    Tick(form, kSizeOn, true);
    EXPECT_TRUE(Enabled(form, kSize));
    EXPECT_TRUE(Enabled(form, kSizeUnit));
    Tick(form, kSearchOn, true);
    EXPECT_TRUE(Enabled(form, kSearchText));
    EXPECT_TRUE(Enabled(form, kSearchType));
    Tick(form, kTimeoutOn, false);
    EXPECT_FALSE(Enabled(form, kTimeout));
    Tick(form, kSizeOn, false);
    EXPECT_FALSE(Enabled(form, kSize));
    EXPECT_FALSE(Enabled(form, kSizeUnit));
  });
}

// The checks' own table is in editor_checks_test; here the dialog hands
// them the texts exactly as typed and shows the first refusal.
TEST_F(AccumulateEditor, OkChecksTheTextsAsTypedAndTheFirstRefusalKeepsTheDialogOpen) {
  const struct {
    bool timeout_on;
    const wchar_t* timeout;
    bool size_on;
    const wchar_t* size;
    bool search_on;
    const wchar_t* search;
    const wchar_t* refusal;
  } cases[] = {
      {false, L"30", false, L"5", false, L"x", L"At least one trigger must be enabled."},
      {true, L" 30", false, L"5", false, L"", L"The timeout value must be a number larger than 0."},
      {true, L"30 x", false, L"5", false, L"", L"The timeout value must be a number larger than 0."},
      {true, L"99999999999", false, L"", false, L"", L"The timeout value must be a number larger than 0."},
      {true, L"30", true, L"0", true, L"", L"The file size value must be a number larger than 0."},
      {true, L"+30", false, L"abc", true, L"", L"The trigger text must be at least one character long."},
  };
  Edit(wxID_CANCEL, [&](wxDialog& form) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
      Tick(form, kTimeoutOn, c.timeout_on);
      SetTextOf(form, kTimeout, c.timeout);
      Tick(form, kSizeOn, c.size_on);
      SetTextOf(form, kSize, c.size);
      Tick(form, kSearchOn, c.search_on);
      SetTextOf(form, kSearchText, c.search);
      seams_.prompts.messages.clear();
      EXPECT_NE(PressOk(form), wxID_OK);
      ASSERT_EQ(seams_.prompts.messages.size(), 1u);
      EXPECT_EQ(seams_.prompts.messages[0].text, c.refusal);
      EXPECT_EQ(seams_.prompts.messages[0].caption, L"Validation error");
      EXPECT_EQ(seams_.prompts.messages[0].icon, manager::Icon::kNone);
      EXPECT_EQ(seams_.prompts.messages[0].owner, static_cast<wxWindow*>(&form));
      // Everything stays as typed.
      EXPECT_EQ(kttest::TextOf(form, kTimeout), c.timeout);
    }
    // The last check: an empty list of actions.
    kttest::DeleteChild(form, 0);
    SetTextOf(form, kSearchText, L" ");
    seams_.prompts.messages.clear();
    EXPECT_NE(PressOk(form), wxID_OK);
    EXPECT_EQ(seams_.prompts.MessageTexts(),
              std::vector<std::wstring>{L"You must add at least one action."});
  });
  EXPECT_TRUE(action_.TimeoutTriggerEnabled());
  EXPECT_EQ(action_.TimeoutSeconds(), 45);
  EXPECT_EQ(action_.children().children().size(), 1u);
}

TEST_F(AccumulateEditor, OkStoresEveryValueAndASwitchedOffTriggersTextAsANumber) {
  int code = 0;
  EXPECT_TRUE(Edit(wxID_OK, [&](wxDialog& form) {
    SetTextOf(form, kTimeout, L"+30");
    Tick(form, kSizeOn, false);
    SetTextOf(form, kSize, L"abc");  // off: stored as read, unchecked
    Tick(form, kSearchOn, true);
    SetTextOf(form, kSearchText, L" ");
    static_cast<wxChoice&>(Control(form, kSearchType)).SetSelection(0);
    static_cast<wxChoice&>(Control(form, kSizeUnit)).SetSelection(0);
    code = PressOk(form);
    EXPECT_TRUE(seams_.prompts.messages.empty());
  }));
  EXPECT_EQ(code, wxID_OK);
  EXPECT_TRUE(action_.TimeoutTriggerEnabled());
  EXPECT_EQ(action_.TimeoutSeconds(), 30);
  EXPECT_FALSE(action_.FileSizeTriggerEnabled());
  EXPECT_EQ(action_.FileSize(), 0);
  EXPECT_EQ(action_.FileSizeUnit(), 0);
  EXPECT_TRUE(action_.SearchTriggerEnabled());
  EXPECT_EQ(action_.SearchTriggerText(), L" ");
  EXPECT_EQ(action_.SearchType(), 0);
  EXPECT_EQ(action_.children().children().size(), 1u);
}

TEST_F(AccumulateEditor, CancelLeavesTheSettingsAndTheList) {
  EXPECT_FALSE(Edit(wxID_CANCEL, [](wxDialog& form) {
    Tick(form, kTimeoutOn, false);
    Tick(form, kSizeOn, true);
    SetTextOf(form, kSize, L"12");
    kttest::DeleteChild(form, 0);
  }));
  EXPECT_TRUE(action_.TimeoutTriggerEnabled());
  EXPECT_FALSE(action_.FileSizeTriggerEnabled());
  EXPECT_EQ(action_.FileSize(), 250);
  EXPECT_EQ(action_.children().children().size(), 1u);
}

TEST_F(AccumulateEditor, AStoredChoiceWithoutAnItemShowsNoSelectionAndIsKept) {
  action_.SetSearchType(7);
  action_.SetFileSizeUnit(-3);
  EXPECT_TRUE(Edit(wxID_OK, [](wxDialog& form) {
    EXPECT_EQ(Selection(form, kSearchType), wxNOT_FOUND);
    EXPECT_EQ(Selection(form, kSizeUnit), wxNOT_FOUND);
  }));
  EXPECT_EQ(action_.SearchType(), 7);
  EXPECT_EQ(action_.FileSizeUnit(), -3);
}

TEST_F(AccumulateEditor, ChildrenAreEditedWithTheFlagsItReceived) {
  EditFlags seen{};
  ScopedActionEditors recorder([&](IActionObject&, wxWindow*, EditFlags* flags) {
    seen = *flags;
    return true;
  });
  EditFlags outer{true, true, false, true};
  Edit(wxID_CANCEL, [](wxDialog& form) { kttest::EditChild(form, 0); }, &outer);
  EXPECT_TRUE(seen.PlainPath);
  EXPECT_TRUE(seen.FixedName);
  EXPECT_FALSE(seen.IsText);
  EXPECT_TRUE(seen.IsXPS);
}

}  // namespace
