// The editors of Conditional, Failover, Load Balancing, Exception and the
// action group under a private X server: their forms, what OK and Cancel
// leave, how the four flags travel into nested editors, and where the
// nested dialogs open.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>
#include <string>

#include "common/actions/actionlist.h"
#include "common/actions/conditional.h"
#include "common/actions/failover.h"
#include "common/actions/loadbalancing.h"
#include "common/actions/runprogram.h"
#include "common/actions/throwexception.h"
#include "common/actions/writefileout.h"
#include "manager/controls/action_editor_table.h"
#include "manager/editors/editor_registration.h"
#include "manager/editors/editor_values.h"
#include "manager/editors/flow_editors.h"
#include "manager/editors/output_editors.h"
#include "tests/manager/editors/editor_test_support.h"
#include "tests/manager/support/dialog_hook.h"
#include "tests/manager/support/fakes.h"

namespace {

using kttest::DialogAnswer;
using kttest::EditChild;
using kttest::SetTextOf;
using kttest::TextOf;
using namespace manager::flow_ids;

class FlowEditors : public kttest::SeamsTest {
 protected:
  void SetUp() override { manager::RegisterAllEditors(); }

  void Answer(const char* class_name, int id, std::function<void(wxDialog&)> fill = {}) {
    hook_.Answer({class_name, {}, id, std::move(fill)});
  }
  std::vector<std::string> ShownClasses() const {
    std::vector<std::string> classes;
    for (const auto& shown : hook_.Shown()) classes.push_back(shown.class_name);
    return classes;
  }

  kttest::DialogHook hook_;
};

EditFlags TextDriver() {
  EditFlags flags{};
  flags.IsText = true;
  return flags;
}

std::shared_ptr<WriteFileOut> NewWriteFile() {
  auto write = std::make_shared<WriteFileOut>();
  write->SetPath(L"");
  return write;
}

// The children of a container as a list of raw pointers, to compare.
std::vector<IActionObject*> Children(const Actions& actions) {
  std::vector<IActionObject*> children;
  for (const ActionPtr& child : actions.children()) children.push_back(child.get());
  return children;
}

// Through the manager's table, as the actions box edits.
TEST_F(FlowEditors, ConditionalEditsTheWrappedActionNotTheCondition) {
  Conditional empty;
  EXPECT_TRUE(EditAction(empty, nullptr, nullptr));
  EXPECT_TRUE(hook_.Shown().empty());

  auto program = std::make_shared<RunProgram>();
  Conditional conditional;
  conditional.SetAction(program);
  conditional.SetExpression(L"JobInfo.TotalPages > 2");
  Answer("RunProgramDialog", wxID_OK, [](wxDialog& form) {
    SetTextOf(form, manager::output_ids::kRunProgramProgram, L"/usr/bin/true");
  });
  EXPECT_TRUE(EditAction(conditional, nullptr, nullptr));
  EXPECT_EQ(program->Program(), L"/usr/bin/true");
  Answer("RunProgramDialog", wxID_CANCEL);
  EXPECT_FALSE(EditAction(conditional, nullptr, nullptr));
  EXPECT_EQ(conditional.Expression(), L"JobInfo.TotalPages > 2");
}

TEST_F(FlowEditors, ConditionEditor) {
  Conditional conditional;
  conditional.SetExpression(L"True");
  Answer("ExpressionDialog", wxID_CANCEL, [](wxDialog& form) {
    EXPECT_EQ(form.GetId(), 10069);
    EXPECT_EQ(kttest::StaticBoxLabels(form), std::vector<std::wstring>{L"Expression"});
    kttest::ExpectControls(form, {
                                     {kExpression, "wxTextCtrl", L"", "wxGenericValidator"},
                                     {wxID_OK, "wxButton", L"&OK", ""},
                                     {wxID_CANCEL, "wxButton", L"&Cancel", ""},
                                     {kExpressionHelp, "HelpButton", L"&Help", ""},
                                 });
    EXPECT_EQ(TextOf(form, kExpression), L"True");
    SetTextOf(form, kExpression, L"False");
  });
  EditCondition(conditional, nullptr);
  EXPECT_EQ(hook_.Shown().at(0).title, L"Conditional");
  EXPECT_EQ(conditional.Expression(), L"True");

  // Not checked here: any text, also none, is stored.
  for (const wchar_t* typed : {L"JobInfo.Copies = (", L""}) {
    Answer("ExpressionDialog", wxID_OK,
           [&](wxDialog& form) { SetTextOf(form, kExpression, typed); });
    EditCondition(conditional, nullptr);
    EXPECT_EQ(conditional.Expression(), typed);
  }
}

TEST_F(FlowEditors, ExceptionHasNothingToEdit) {
  ThrowException exception;
  EXPECT_TRUE(EditAction(exception, nullptr, nullptr));
  EXPECT_TRUE(hook_.Shown().empty());
}

TEST_F(FlowEditors, FailoverFormNameAndChildren) {
  FailOver failover;
  failover.SetLabel(L"Printers upstairs");
  auto first = std::make_shared<RunProgram>();
  auto second = NewWriteFile();
  failover.children().Add(first);
  failover.children().Add(second);

  Answer("FailoverDialog", wxID_CANCEL, [](wxDialog& form) {
    EXPECT_EQ(kttest::StaticBoxLabels(form), (std::vector<std::wstring>{L"Name", L"Actions"}));
    kttest::ExpectControls(form, {
                                     {kName, "wxTextCtrl", L"", ""},
                                     {kActions, "ActionsBox", L"", ""},
                                     {kGroupHelp, "HelpButton", L"&Help", ""},
                                 });
    EXPECT_EQ(kttest::Control(form, kName).GetToolTipText(), "Description");
    EXPECT_EQ(TextOf(form, kName), L"Printers upstairs");
    SetTextOf(form, kName, L"changed");
    kttest::DeleteChild(form, 0);
  });
  EXPECT_FALSE(manager::EditFailOver(failover, nullptr, nullptr));
  EXPECT_EQ(hook_.Shown().at(0).title, L"Failover");
  EXPECT_EQ(failover.Label(), L"Printers upstairs");
  EXPECT_EQ(Children(failover.children()),
            (std::vector<IActionObject*>{first.get(), second.get()}));

  // An empty name is a name; the box's list replaces the children.
  Answer("FailoverDialog", wxID_OK, [](wxDialog& form) {
    SetTextOf(form, kName, L"");
    kttest::DeleteChild(form, 0);
  });
  EXPECT_TRUE(manager::EditFailOver(failover, nullptr, nullptr));
  EXPECT_EQ(failover.Label(), L"");
  EXPECT_EQ(Children(failover.children()), std::vector<IActionObject*>{second.get()});
}

// A child edited in place keeps its new settings when the container's dialog
// is then cancelled.
TEST_F(FlowEditors, InPlaceEditOfAChildSurvivesCancel) {
  LoadBalancing balance;
  auto program = std::make_shared<RunProgram>();
  balance.children().Add(program);
  Answer("LoadBalanceDialog", wxID_CANCEL, [](wxDialog& form) { EditChild(form, 0); });
  Answer("RunProgramDialog", wxID_OK, [](wxDialog& form) {
    SetTextOf(form, manager::output_ids::kRunProgramProgram, L"/usr/local/bin/archive");
  });
  EXPECT_FALSE(manager::EditLoadBalancing(balance, nullptr, nullptr));
  EXPECT_EQ(program->Program(), L"/usr/local/bin/archive");
  EXPECT_EQ(Children(balance.children()), std::vector<IActionObject*>{program.get()});
}

TEST_F(FlowEditors, LoadBalanceForm) {
  LoadBalancing balance;
  const std::wstring uid = balance.Uid();
  auto child = std::make_shared<RunProgram>();
  balance.children().Add(child);
  Answer("LoadBalanceDialog", wxID_OK, [](wxDialog& form) {
    EXPECT_EQ(kttest::StaticBoxLabels(form), std::vector<std::wstring>{L"Printers"});
    kttest::ExpectControls(form, {
                                     {kActions, "ActionsBox", L"", ""},
                                     {wxID_OK, "wxButton", L"&OK", ""},
                                     {wxID_CANCEL, "wxButton", L"&Cancel", ""},
                                     {kGroupHelp, "HelpButton", L"&Help", ""},
                                 });
    kttest::DeleteChild(form, 0);
  });
  EXPECT_TRUE(manager::EditLoadBalancing(balance, nullptr, nullptr));
  EXPECT_EQ(hook_.Shown().at(0).title, L"Load Balancing");
  EXPECT_TRUE(balance.children().empty());
  EXPECT_EQ(balance.Uid(), uid);
}

// A new Write File inside a Failover gets ".prn" whatever the printer's
// driver and the path check even below a Run As group; inside a Load
// Balancing action the flags it received pass on unchanged.
TEST_F(FlowEditors, FailoverPassesNoFlagsLoadBalancingPassesThemOn) {
  EditFlags flags = TextDriver();
  flags.PlainPath = true;
  // Each container edits a new Write File inside it.
  const struct {
    const char* dialog;
    std::function<void(ActionPtr)> edit;
    std::wstring path;
    std::string validator;
  } cases[] = {
      {"FailoverDialog",
       [&](ActionPtr child) {
         FailOver failover;
         failover.children().Add(std::move(child));
         manager::EditFailOver(failover, nullptr, &flags);
       },
       manager::DefaultWriteFilePath(false, false), "FilePathValidator"},
      {"LoadBalanceDialog",
       [&](ActionPtr child) {
         LoadBalancing balance;
         balance.children().Add(std::move(child));
         manager::EditLoadBalancing(balance, nullptr, &flags);
       },
       manager::DefaultWriteFilePath(true, false), "TextValidator"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialog);
    auto write = NewWriteFile();
    std::string validator;
    Answer(c.dialog, wxID_CANCEL, [](wxDialog& form) { EditChild(form, 0); });
    Answer("WriteFileDialog", wxID_CANCEL, [&](wxDialog& form) {
      validator = kttest::ValidatorKind(&kttest::Control(form, manager::output_ids::kPath));
    });
    c.edit(write);
    EXPECT_EQ(write->Path(), c.path);
    EXPECT_EQ(validator, c.validator);
  }
  EXPECT_EQ(hook_.Unused(), 0u);
}

TEST_F(FlowEditors, ActionGroupForm) {
  ActionList group;
  group.SetName(L"Archive");
  Answer("ActionListDialog", wxID_CANCEL, [](wxDialog& form) {
    EXPECT_EQ(form.GetId(), 10000);
    EXPECT_EQ(kttest::StaticBoxLabels(form), (std::vector<std::wstring>{L"Name", L"Actions"}));
    kttest::ExpectControls(form, {
                                     {kName, "wxTextCtrl", L"", "wxTextValidator"},
                                     {kActions, "ActionsBox", L"", ""},
                                     {wxID_OK, "wxButton", L"&OK", ""},
                                     {wxID_CANCEL, "wxButton", L"&Cancel", ""},
                                     {kGroupHelp, "HelpButton", L"&Help", ""},
                                 });
    EXPECT_EQ(kttest::Control(form, kName).GetToolTipText(), "Each port name must be unique");
    EXPECT_TRUE(kttest::Control(form, kName).IsEnabled());
    EXPECT_EQ(TextOf(form, kName), L"Archive");
    // OK is not the default button here: Enter in the name does not close.
    EXPECT_NE(form.GetDefaultItem(), form.FindWindow(wxID_OK));
  });
  EXPECT_FALSE(manager::EditActionList(group, nullptr, nullptr));
  EXPECT_EQ(hook_.Shown().at(0).title, L"Actions");

  Answer("ActionListDialog", wxID_OK, [](wxDialog& form) { SetTextOf(form, kName, L""); });
  EXPECT_TRUE(manager::EditActionList(group, nullptr, nullptr));
  EXPECT_EQ(group.Label(), L"");
}

// FixedName disables the name of the group and of every group below it,
// and the name is kept; the load-balancing switch passes through untouched.
TEST_F(FlowEditors, FixedNameReachesNestedGroupsAndLoadBalancingSurvives) {
  for (const bool balancing : {true, false}) {
    SCOPED_TRACE(balancing);
    ActionList global;
    global.SetName(L"Before");
    global.SetEnableLoadBalancing(balancing);
    auto nested = std::make_shared<ActionList>();
    nested->SetName(L"Inner");
    nested->SetEnableLoadBalancing(!balancing);
    global.children().Add(nested);
    EditFlags flags{};
    flags.FixedName = true;

    Answer("ActionListDialog", wxID_OK, [](wxDialog& form) {
      EXPECT_FALSE(kttest::Control(form, kName).IsEnabled());
      EXPECT_EQ(TextOf(form, kName), L"Before");
      EditChild(form, 0);
    });
    Answer("ActionListDialog", wxID_OK, [](wxDialog& form) {
      EXPECT_FALSE(kttest::Control(form, kName).IsEnabled());
      EXPECT_EQ(TextOf(form, kName), L"Inner");
    });
    EXPECT_TRUE(manager::EditActionList(global, nullptr, &flags));
    EXPECT_EQ(global.Label(), L"Before");
    EXPECT_EQ(nested->Label(), L"Inner");
    EXPECT_EQ(global.EnableLoadBalancing(), balancing);
    EXPECT_EQ(nested->EnableLoadBalancing(), !balancing);
  }
}

// The group and Load Balancing dialogs open 25 pixels down and right of the
// window that holds the list they were opened from: the main window for a
// global list, the dialog below for a nested one.
TEST_F(FlowEditors, NestedDialogsOpenDownAndRight) {
  wxFrame main(nullptr, wxID_ANY, "Main", wxPoint(40, 60), wxSize(500, 400));
  EXPECT_EQ(main.GetParent(), nullptr);

  ActionList group;
  auto balance = std::make_shared<LoadBalancing>();
  group.children().Add(balance);
  wxPoint group_at, balance_at, group_box_parent_at;
  Answer("ActionListDialog", wxID_OK, [&](wxDialog& form) {
    group_at = form.GetScreenPosition();
    group_box_parent_at = kttest::Control(form, kActions).GetParent()->GetScreenPosition();
    EditChild(form, 0);
  });
  Answer("LoadBalanceDialog", wxID_OK,
         [&](wxDialog& form) { balance_at = form.GetScreenPosition(); });
  EXPECT_TRUE(manager::EditActionList(group, &main, nullptr));
  EXPECT_EQ(group_at, main.GetScreenPosition() + wxPoint(25, 25));
  EXPECT_EQ(balance_at, group_box_parent_at + wxPoint(25, 25));
}

// The whole way down: Action Group -> Load Balancing -> Failover -> Write
// File on a printer with a text driver. The Failover drops the flags, so the
// Write File gets ".prn" and the path check.
TEST_F(FlowEditors, FlagsThroughGroupLoadBalancingFailoverToWriteFile) {
  ActionList group;
  auto balance = std::make_shared<LoadBalancing>();
  auto failover = std::make_shared<FailOver>();
  auto write = NewWriteFile();
  failover->children().Add(write);
  balance->children().Add(failover);
  group.children().Add(balance);
  EditFlags flags = TextDriver();
  flags.PlainPath = true;

  std::string validator;
  Answer("ActionListDialog", wxID_OK, [](wxDialog& form) { EditChild(form, 0); });
  Answer("LoadBalanceDialog", wxID_OK, [](wxDialog& form) { EditChild(form, 0); });
  Answer("FailoverDialog", wxID_OK, [](wxDialog& form) { EditChild(form, 0); });
  Answer("WriteFileDialog", wxID_OK, [&](wxDialog& form) {
    validator = kttest::ValidatorKind(&kttest::Control(form, manager::output_ids::kPath));
    EXPECT_EQ(TextOf(form, manager::output_ids::kPath),
              manager::DefaultWriteFilePath(false, false));
  });
  EXPECT_TRUE(manager::EditActionList(group, nullptr, &flags));
  EXPECT_EQ(ShownClasses(), (std::vector<std::string>{"WriteFileDialog", "FailoverDialog",
                                                      "LoadBalanceDialog", "ActionListDialog"}));
  EXPECT_EQ(validator, "FilePathValidator");
  EXPECT_EQ(write->Path(), manager::DefaultWriteFilePath(false, false));
  EXPECT_EQ(hook_.Unused(), 0u);
}

}  // namespace
