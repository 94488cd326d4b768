#include "manager/commands/printer_commands.h"

#include <gtest/gtest.h>

#include "common/actions/writefileout.h"
#include "common/printers/printer_admin.h"
#include "common/printers/printers.h"
#include "common/settings.h"
#include "manager/transactions/printer_steps.h"
#include "platform/printui/printui.h"
#include "platform/spooler/fault_injection.h"
#include "tests/manager/commands/command_fakes.h"
#include "tests/manager/support/fakes.h"
#include "tests/manager/support/virtual_printers.h"
#include "tests/spooler/spooler_helpers.h"

namespace kttest {
namespace {

namespace pui = platform::printui;

// The labels of the configuration's Ports and their first action's path.
std::vector<std::wstring> PortsAndPaths() {
  std::vector<std::wstring> out;
  const Settings settings = LoadedSettings();
  for (const auto& port : settings.ports().ports()) {
    std::wstring entry = port->Name();
    for (const auto& action : port->actions().children().children()) {
      entry += L" " + std::static_pointer_cast<WriteFileOut>(action)->Path();
    }
    out.push_back(entry);
  }
  return out;
}

class PrinterCommandsTest : public SeamsTest {
 protected:
  void SetUp() override {
    MakeVirtualPrinters({L"Old", L"Other"});
  }
  void TearDown() override { platform::spooler::ClearInjectedFailures(); }

  manager::PrinterCommands Commands() {
    return manager::PrinterCommands(
        view_, [this] { return std::make_unique<FakePrinterWizard>(wizard_); },
        [this](const std::vector<std::wstring>& printers, const std::wstring& selected) {
          offered_ = printers;
          preselected_ = selected;
          return chosen_;
        });
  }

  FakePrinterListView view_;
  FakeWizardScript wizard_;
  FakePrinterUi printer_ui_;
  ScopedPrinterUi printer_ui_scope_{printer_ui_};
  RecordedWarningBoxes warnings_;
  std::vector<std::wstring> offered_;
  std::wstring preselected_;
  std::optional<std::wstring> chosen_;
};

// ---- New ------------------------------------------------------------------------

TEST_F(PrinterCommandsTest, NewCreatesThePrinterAndSelectsItsRow) {
  wizard_.name = L"Fresh";
  wizard_.driver = L"Generic PostScript";
  wizard_.actions.Add(WriteFileTo(L"/new/out.ps"));
  Commands().New();

  EXPECT_EQ(seams_.progress.Values(), (std::vector<int>{10, 33, 66, 99}));
  EXPECT_EQ(seams_.progress.Texts(), (std::vector<std::wstring>{L"Creating port", L"Creating printer",
                                                        L"Updating window", L"Complete"}));
  EXPECT_EQ(view_.calls, (std::vector<std::wstring>{L"refresh:Fresh", L"enable"}));
  EXPECT_EQ(view_.selected, L"Fresh");
  EXPECT_EQ(DriverOf(L"Fresh"), L"Generic PostScript");
  EXPECT_EQ(PortsAndPaths().back(), L"Fresh /new/out.ps");
  EXPECT_TRUE(seams_.prompts.messages.empty());
}

TEST_F(PrinterCommandsTest, NewThatFailsAtThePrinterRollsBackAndEnablesTheFrame) {
  wizard_.name = L"Fresh";
  wizard_.driver = L"Generic PostScript";
  platform::spooler::InjectFailure(platform::spooler::Operation::kAddPrinter, 5, 1);
  const auto before = PortsAndPaths();
  Commands().New();

  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_EQ(seams_.prompts.messages[0].caption, L"Message");
  EXPECT_EQ(PortsAndPaths(), before);
  EXPECT_EQ(GetPrinterNames(true), (std::vector<std::wstring>{L"Old", L"Other"}));
  EXPECT_EQ(view_.calls, std::vector<std::wstring>{L"enable"});
}

TEST_F(PrinterCommandsTest, NewCancelledChangesNothingAndEnablesTheFrame) {
  wizard_.finish = false;
  Commands().New();
  EXPECT_TRUE(seams_.progress.events.empty());
  EXPECT_EQ(view_.calls, std::vector<std::wstring>{L"enable"});
  EXPECT_EQ(GetPrinterNames(true).size(), 2u);
}

// ---- Edit -----------------------------------------------------------------------

struct EditCase {
  const wchar_t* name;
  const wchar_t* driver;
  std::vector<int> progress;
  std::vector<std::wstring> texts;
};

TEST_F(PrinterCommandsTest, EditShowsTheStagesOfWhatChanged) {
  const std::vector<std::wstring> start{L"Starting"};
  const std::vector<std::wstring> rename{L"Renaming printer", L"Copying port", L"Setting port",
                                         L"Deleting old port"};
  const EditCase cases[] = {
      {L"Old", L"Generic Raw Passthrough", {10, 40, 99}, {}},
      {L"Old", L"Generic PostScript", {10, 20, 40, 99}, {L"Changing printer driver"}},
      {L"New", L"Generic Raw Passthrough", {10, 40, 60, 70, 90, 95, 99}, rename},
      {L"New", L"Generic PostScript", {10, 20, 40, 60, 70, 90, 95, 99}, {}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(std::string(platform::ToUtf8(c.name)) + " " + platform::ToUtf8(c.driver));
    TempRoot root;
    FakeSeams seams;
    ScopedPrinterUi ui(printer_ui_);
    SetUp();
    view_ = FakePrinterListView();
    view_.selected = L"Old";
    wizard_ = FakeWizardScript();
    wizard_.name = c.name;
    wizard_.driver = c.driver;
    wizard_.actions.Add(WriteFileTo(L"/edited"));
    Commands().Edit();

    const std::vector<std::wstring> texts = seams.progress.Texts();
    EXPECT_EQ(seams.progress.Values(), c.progress);
    EXPECT_EQ(texts.front(), L"Starting");
    EXPECT_EQ(texts.back(), L"Edit complete");
    if (!c.texts.empty()) {
      EXPECT_TRUE(std::search(texts.begin(), texts.end(), c.texts.begin(), c.texts.end()) !=
                  texts.end());
    }
    EXPECT_EQ(wizard_.preset, (std::vector<std::wstring>{L"actions:1", L"name:Old",
                                                         L"driver:Generic Raw Passthrough",
                                                         L"title:Edit Virtual Printer"}));
    EXPECT_EQ(DriverOf(c.name), c.driver);
    // A renamed printer's Port is the copy added at the end.
    std::vector<std::wstring> ports{std::wstring(c.name) + L" /edited", L"Other /out/Other"};
    if (std::wstring(c.name) == L"New") std::swap(ports[0], ports[1]);
    EXPECT_EQ(PortsAndPaths(), ports);
    EXPECT_TRUE(seams.prompts.messages.empty());
    if (std::wstring(c.name) == L"New") {
      EXPECT_EQ(view_.calls, std::vector<std::wstring>{L"refresh:New"});
      EXPECT_EQ(GetPrinterNames(true), (std::vector<std::wstring>{L"New", L"Other"}));
    }
  }
}

TEST_F(PrinterCommandsTest, EditOfAPrinterWithoutPortFailsBeforeTheWizard) {
  AddPrinterOn(L"Stray", PipeNameOf(L"Stray"));
  view_.selected = L"Stray";
  Commands().Edit();
  EXPECT_EQ(wizard_.runs, 0);
  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_EQ(seams_.prompts.messages[0].text.rfind(L"Port not found", 0), 0u);
  EXPECT_EQ(seams_.prompts.messages[0].caption, L"Message");
  EXPECT_TRUE(seams_.progress.events.empty());
}

TEST_F(PrinterCommandsTest, EditWithNothingSelectedOrCancelledChangesNothing) {
  Commands().Edit();
  EXPECT_EQ(wizard_.runs, 0);

  view_.selected = L"Old";
  wizard_.finish = false;
  wizard_.name = L"New";
  const auto before = PortsAndPaths();
  Commands().Edit();
  EXPECT_EQ(wizard_.runs, 1);
  EXPECT_TRUE(seams_.progress.events.empty());
  EXPECT_EQ(PortsAndPaths(), before);
  EXPECT_EQ(seams_.configuration.saves, 0);
}

// A change saved by someone else while the wizard is open is kept.
TEST_F(PrinterCommandsTest, EditKeepsAChangeSavedWhileTheWizardWasOpen) {
  view_.selected = L"Old";
  wizard_.name = L"Old";
  wizard_.driver = L"Generic Raw Passthrough";
  wizard_.actions.Add(WriteFileTo(L"/edited"));
  wizard_.on_run = [] {
    Settings other = LoadedSettings();
    other.ports().ports().back()->actions().children().Add(WriteFileTo(L"/meanwhile"));
    other.Save(Settings::GetConfigFilePath());
  };
  Commands().Edit();
  EXPECT_EQ(PortsAndPaths(), (std::vector<std::wstring>{L"Old /edited",
                                                        L"Other /out/Other /meanwhile"}));
}

TEST_F(PrinterCommandsTest, EditThatFailsInTheRenameKeepsTheActionsAndUndoesTheRename) {
  view_.selected = L"Old";
  wizard_.name = L"Other";  // its pipe port exists: the copy of the port fails
  wizard_.driver = L"Generic Raw Passthrough";
  wizard_.actions.Add(WriteFileTo(L"/edited"));
  Commands().Edit();
  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_EQ(GetPrinterNames(true), (std::vector<std::wstring>{L"Old", L"Other"}));
  EXPECT_EQ(PortsAndPaths(), (std::vector<std::wstring>{L"Old /edited", L"Other /out/Other"}));
  EXPECT_TRUE(view_.calls.empty());
}

// ---- Delete ---------------------------------------------------------------------

TEST_F(PrinterCommandsTest, DeleteAnsweredNoChangesNothing) {
  view_.selected = L"Old";
  seams_.prompts.QueueAnswer(manager::Answer::kNo);
  Commands().Delete();
  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  const auto& box = seams_.prompts.messages[0];
  EXPECT_EQ(box.text, L"Are you sure you want to remove the printer \"Old\" and all its actions?");
  EXPECT_EQ(box.caption, L"Delete Printer");
  EXPECT_EQ(box.buttons, manager::Buttons::kYesNo);
  EXPECT_TRUE(seams_.progress.events.empty());
  EXPECT_EQ(GetPrinterNames(true).size(), 2u);
}

TEST_F(PrinterCommandsTest, DeleteAnsweredYesRemovesPrinterRowPortAndPipePort) {
  view_.selected = L"Old";
  seams_.prompts.QueueAnswer(manager::Answer::kYes);
  Commands().Delete();

  EXPECT_EQ(seams_.progress.Values(), (std::vector<int>{10, 25, 50, 75, 99}));
  EXPECT_EQ(seams_.progress.Texts(), (std::vector<std::wstring>{L"Opening printer", L"Deleting printer",
                                                        L"Updating window", L"Removing port",
                                                        L"Deletion complete"}));
  EXPECT_EQ(view_.calls, std::vector<std::wstring>{L"delete:Old"});
  EXPECT_EQ(GetPrinterNames(true), std::vector<std::wstring>{L"Other"});
  EXPECT_EQ(PortsAndPaths(), std::vector<std::wstring>{L"Other /out/Other"});
  const auto ports = PortNames();
  EXPECT_EQ(std::find(ports.begin(), ports.end(), PipeNameOf(L"Old")), ports.end());
  EXPECT_EQ(seams_.configuration.saves, 1);  // SaveAndNotify: the service reloads
  EXPECT_TRUE(warnings_.Texts().empty());
}

TEST_F(PrinterCommandsTest, DeleteOfAPrinterWithoutPortReportsAfterThePrinterIsGone) {
  AddPrinterOn(L"Stray", PipeNameOf(L"Stray"));
  view_.selected = L"Stray";
  seams_.prompts.QueueAnswer(manager::Answer::kYes);
  Commands().Delete();
  ASSERT_EQ(warnings_.Texts().size(), 1u);
  EXPECT_EQ(warnings_.Texts()[0].rfind(L"[Error]Port not found", 0), 0u) << warnings_.Texts()[0];
  EXPECT_EQ(view_.calls, std::vector<std::wstring>{L"delete:Stray"});
  EXPECT_EQ(seams_.configuration.saves, 0);
  // The pipe port stays with the Port-less configuration unchanged.
  const auto ports = PortNames();
  EXPECT_NE(std::find(ports.begin(), ports.end(), PipeNameOf(L"Stray")), ports.end());
}

// ---- Test print, properties, preferences -----------------------------------------

TEST_F(PrinterCommandsTest, TestPrintOffersTheVirtualPrintersAndPrintsTheChosenOne) {
  AddPrinterOn(L"Paper", L"/dev/null/paper.out");
  view_.selected = L"Other";
  chosen_ = L"Old";
  Commands().TestPrint();
  EXPECT_EQ(offered_, (std::vector<std::wstring>{L"Old", L"Other"}));
  EXPECT_EQ(preselected_, L"Other");
  ASSERT_EQ(printer_ui_.calls.size(), 1u);
  EXPECT_EQ(printer_ui_.calls[0].action, pui::kPrintActionTestPage);
  EXPECT_EQ(printer_ui_.calls[0].printer, L"Old");

  // Cancelled: nothing printed.
  chosen_.reset();
  Commands().TestPrint();
  EXPECT_EQ(printer_ui_.calls.size(), 1u);
  // Nothing selected: no dialog.
  view_.selected.clear();
  offered_.clear();
  Commands().TestPrint();
  EXPECT_TRUE(offered_.empty());
}

TEST_F(PrinterCommandsTest, TestPrintReportsAFailure) {
  view_.selected = L"Old";
  chosen_ = L"Old";
  printer_ui_.result = win::ERROR_INVALID_PRINTER_NAME;
  Commands().TestPrint();
  ASSERT_EQ(warnings_.Texts().size(), 1u);
  EXPECT_EQ(warnings_.Texts()[0].rfind(L"[Error]code:1801", 0), 0u) << warnings_.Texts()[0];
}

TEST_F(PrinterCommandsTest, PropertiesAndPreferencesOpenTheSelectedPrintersDialogs) {
  view_.selected = L"Old";
  Commands().Properties();
  Commands().Preferences();
  ASSERT_EQ(printer_ui_.calls.size(), 2u);
  EXPECT_EQ(printer_ui_.calls[0].action, pui::kPrintActionProperties);
  EXPECT_EQ(printer_ui_.calls[1].action, pui::kPrintActionDocumentDefaults);
  for (const auto& call : printer_ui_.calls) {
    EXPECT_EQ(call.printer, L"Old");
    EXPECT_EQ(call.owner, view_.FrameHandle());
  }
  // With no selection the empty name goes to the dialogs, which report it.
  view_.selected.clear();
  printer_ui_.result = win::ERROR_INVALID_PRINTER_NAME;
  Commands().Properties();
  EXPECT_EQ(printer_ui_.calls.back().printer, L"");
  EXPECT_EQ(warnings_.Texts().size(), 1u);
}

}  // namespace
}  // namespace kttest
