// The Run As editor under a private X server: the logon check on OK with the
// texts on screen (a fake check), the texts kept exactly, Cancel, and the
// flags the actions inside are edited with.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <memory>
#include <string>

#include "common/actions/actionlist.h"
#include "common/actions/failover.h"
#include "common/actions/runas.h"
#include "common/actions/writefileout.h"
#include "manager/controls/action_editor_table.h"
#include "manager/controls/buttons.h"
#include "manager/editors/editor_registration.h"
#include "manager/editors/editor_values.h"
#include "manager/editors/flow_editors.h"
#include "manager/editors/output_editors.h"
#include "manager/editors/run_as_editor.h"
#include "manager/editors/run_as_logon.h"
#include "tests/manager/editors/editor_test_support.h"
#include "tests/manager/support/dialog_hook.h"
#include "tests/manager/support/fakes.h"

namespace kttest {
namespace {

// A person types the three texts and presses OK.
void TypeAndPressOk(wxDialog& dialog, const wxString& account, const wxString& domain,
                    const wxString& password) {
  auto& runas = static_cast<manager::RunAsDialog&>(dialog);
  runas.account_text->SetValue(account);
  runas.domain_text->SetValue(domain);
  runas.password_text->SetValue(password);
  PressButton(runas, wxID_OK);
}

class RunAsEditorTest : public SeamsTest {
 protected:
  RunAsEditorTest() : frame_(new wxFrame(nullptr, wxID_ANY, "Printer")) {
    frame_->Show();
    seams_.logons.valid_user = L"printuser";
    seams_.logons.valid_password = L" pass word ";
    action_.SetAccount(L"old");
    action_.SetDomain(L".");
    action_.SetPassword(L"old secret");
    action_.children().Add(std::make_shared<WriteFileOut>());
  }
  ~RunAsEditorTest() override { frame_->Destroy(); }

  wxFrame* frame_;
  RunAs action_;
  DialogHook hook_;
};

TEST_F(RunAsEditorTest, AWrongPasswordKeepsTheDialogOpenAndCancelChangesNothing) {
  int code_after_ok = -1;
  hook_.Answer({"RunAsDialog", L"Run As", wxID_CANCEL, [&](wxDialog& dialog) {
                  TypeAndPressOk(dialog, L"printuser", L".", L"wrong");
                  code_after_ok = dialog.GetReturnCode();
                }});
  EditFlags flags;
  EXPECT_FALSE(manager::EditRunAs(action_, frame_, &flags));
  EXPECT_NE(code_after_ok, wxID_OK);
  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_EQ(seams_.prompts.messages[0].text, L"Unable to logon to account, check details.");
  EXPECT_EQ(seams_.prompts.messages[0].caption, L"Kestrune error");
  EXPECT_EQ(seams_.prompts.messages[0].buttons, manager::Buttons::kOk);
  EXPECT_EQ(seams_.prompts.messages[0].icon, manager::Icon::kNone);
  // The texts on screen were checked, not the stored ones.
  ASSERT_EQ(seams_.logons.calls.size(), 1u);
  EXPECT_EQ(seams_.logons.calls[0].password, L"wrong");
  EXPECT_EQ(action_.Account(), L"old");
  EXPECT_EQ(action_.Password(), L"old secret");
  EXPECT_EQ(action_.children().children().size(), 1u);
}

TEST_F(RunAsEditorTest, WithoutTheServiceTheEditorSaysSo) {
  seams_.logons.refusal = 1062;
  hook_.Answer({"", L"", wxID_CANCEL, [&](wxDialog& dialog) {
                  TypeAndPressOk(dialog, L"someone", L".", L"x");
                }});
  EXPECT_FALSE(manager::EditRunAs(action_, frame_, nullptr));
  EXPECT_EQ(seams_.prompts.MessageTexts(),
            std::vector<std::wstring>{manager::kRunAsServiceNotRunning});
}

TEST_F(RunAsEditorTest, AValidLogonStoresTheTextsExactly) {
  int code_after_ok = -1;
  hook_.Answer({"", L"", wxID_OK, [&](wxDialog& dialog) {
                  auto& runas = static_cast<manager::RunAsDialog&>(dialog);
                  // The stored texts were shown, the password masked.
                  EXPECT_EQ(runas.account_text->GetValue(), L"old");
                  EXPECT_EQ(runas.password_text->GetValue(), L"old secret");
                  EXPECT_TRUE(runas.password_text->HasFlag(wxTE_PASSWORD));
                  TypeAndPressOk(dialog, L"printuser", L" . ", L" pass word ");
                  code_after_ok = dialog.GetReturnCode();
                }});
  EXPECT_TRUE(manager::EditRunAs(action_, frame_, nullptr));
  EXPECT_EQ(code_after_ok, wxID_OK);
  EXPECT_TRUE(seams_.prompts.messages.empty());
  EXPECT_EQ(action_.Account(), L"printuser");
  EXPECT_EQ(action_.Domain(), L" . ");
  EXPECT_EQ(action_.Password(), L" pass word ");
  EXPECT_EQ(action_.children().children().size(), 1u);
}

TEST_F(RunAsEditorTest, ActionsInsideArePlainPathWhateverTheCallerPassed) {
  const struct {
    EditFlags outer;
  } cases[] = {{EditFlags{false, false, false, false}}, {EditFlags{false, true, true, false}},
               {EditFlags{true, false, false, true}}};
  for (const auto& c : cases) {
    EditFlags seen;
    ScopedActionEditors recorder([&](IActionObject&, wxWindow*, EditFlags* flags) {
      seen = *flags;
      return true;
    });
    hook_.Answer({"", L"", wxID_CANCEL, [&](wxDialog& dialog) {
                    ActionsBox* box = static_cast<manager::RunAsDialog&>(dialog).actions_box;
                    EditAction(*box->GetActions().children()[0], box, &box->Flags());
                  }});
    EditFlags outer = c.outer;
    manager::EditRunAs(action_, frame_, &outer);
    EXPECT_TRUE(seen.PlainPath);
    EXPECT_EQ(seen.FixedName, c.outer.FixedName);
    EXPECT_EQ(seen.IsText, c.outer.IsText);
    EXPECT_EQ(seen.IsXPS, c.outer.IsXPS);
    EXPECT_EQ(outer.PlainPath, c.outer.PlainPath);  // the caller's flags stay as they were
  }
}

// Action Group -> Run As -> Failover -> Write File, through the real editors:
// the group hands its flags on, Run As sets PlainPath, Failover clears them
// all; a Write File right inside the Run As gets the plain text validator.
TEST_F(RunAsEditorTest, FlagsThroughGroupRunAsFailoverToWriteFile) {
  manager::RegisterAllEditors();
  ActionList group;
  auto runas = std::make_shared<RunAs>();
  auto failover = std::make_shared<FailOver>();
  auto deep_write = std::make_shared<WriteFileOut>();
  auto plain_write = std::make_shared<WriteFileOut>();
  deep_write->SetPath(L"");
  plain_write->SetPath(L"");
  failover->children().Add(deep_write);
  runas->children().Add(failover);
  runas->children().Add(plain_write);
  group.children().Add(runas);

  std::vector<std::string> validators;
  std::vector<std::wstring> paths;
  const auto record_write_file = [&](wxDialog& form) {
    validators.push_back(ValidatorKind(&Control(form, manager::output_ids::kPath)));
    paths.push_back(TextOf(form, manager::output_ids::kPath));
  };
  hook_.Answer({"ActionListDialog", L"", wxID_OK, [](wxDialog& form) { EditChild(form, 0); }});
  hook_.Answer({"RunAsDialog", L"Run As", wxID_OK, [](wxDialog& form) {
                  EditChild(form, 0);
                  EditChild(form, 1);
                }});
  hook_.Answer({"FailoverDialog", L"", wxID_OK, [](wxDialog& form) { EditChild(form, 0); }});
  hook_.Answer({"WriteFileDialog", L"", wxID_OK, record_write_file});
  hook_.Answer({"WriteFileDialog", L"", wxID_OK, record_write_file});
  EditFlags flags{false, true, true, false};  // a global list of a text printer
  EXPECT_TRUE(manager::EditActionList(group, frame_, &flags));
  EXPECT_EQ(hook_.Unused(), 0u);
  // Inside the Failover: all four clear, so a checked path and ".prn".
  // Right inside Run As: plain text, and the text printer's ".txt".
  EXPECT_EQ(validators, (std::vector<std::string>{"FilePathValidator", "TextValidator"}));
  EXPECT_EQ(paths, (std::vector<std::wstring>{manager::DefaultWriteFilePath(false, false),
                                              manager::DefaultWriteFilePath(true, false)}));
  EXPECT_TRUE(seams_.logons.calls.empty());
}

// The form is registered under its own class and opens down and right of
// the window that holds the list it was opened from.
TEST_F(RunAsEditorTest, FormControlsAndPlace) {
  wxPoint opened;
  hook_.Answer({"RunAsDialog", L"Run As", wxID_CANCEL, [&](wxDialog& form) {
                  opened = form.GetScreenPosition();
                  EXPECT_EQ(form.GetId(), 10000);
                  EXPECT_EQ(StaticBoxLabels(form), (std::vector<std::wstring>{L"User", L"Actions"}));
                  EXPECT_EQ(StaticTexts(form),
                            (std::vector<std::wstring>{L"Account:",
                                                       L"Domain (use . for local account):",
                                                       L"Password:"}));
                  ExpectControls(form, {
                                           {10007, "wxTextCtrl", L"", "TextValidator"},
                                           {10001, "wxTextCtrl", L"", "TextValidator"},
                                           {10002, "wxTextCtrl", L"", "TextValidator"},
                                           {10028, "ActionsBox", L"", ""},
                                           {wxID_OK, "wxButton", L"&OK", ""},
                                           {wxID_CANCEL, "wxButton", L"&Cancel", ""},
                                           {10053, "HelpButton", L"&Help", ""},
                                       });
                  EXPECT_EQ(Control(form, 10007).GetToolTipText(),
                            L"Account user name to run actions under.");
                  EXPECT_EQ(Control(form, 10001).GetToolTipText(),
                            L"Domain the account exists in or . for local machine.");
                  EXPECT_EQ(Control(form, 10002).GetToolTipText(),
                            L"The password is stored with local encryption");
                  EXPECT_EQ(static_cast<HelpButton&>(Control(form, 10053)).Topic(), 147);
                  EXPECT_NE(form.GetDefaultItem(), form.FindWindow(wxID_OK));
                }});
  EXPECT_FALSE(manager::EditRunAs(action_, frame_, nullptr));
  EXPECT_EQ(opened, frame_->GetScreenPosition() + wxPoint(25, 25));
}

}  // namespace
}  // namespace kttest
