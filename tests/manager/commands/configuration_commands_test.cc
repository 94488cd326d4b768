/*
 * Tests ConfigurationCommands against virtual printers and the real configuration file: Before and
 * After list editing, Backup, driver resolution, Restore and Purge. Each test starts from three
 * printers, Alpha, Beta and Gamma, each with a pipe port and a Write File action. The fixture
 * builds the commands with a scripted driver resolver and an action editor, and each test sets the
 * editor's side effect and its answer. Spooler failures are injected per operation and cleared in
 * TearDown. The fake seams record prompts, progress, saves and sleeps, and the tests check them
 * after each command.
 */
#include "manager/commands/configuration_commands.h"

#include <gtest/gtest.h>

#include "common/actions/runas.h"
#include "common/actions/writefileout.h"
#include "common/log.h"
#include "common/printers/printers.h"
#include "common/settings.h"
#include "manager/transactions/printer_steps.h"
#include "platform/file.h"
#include "platform/spooler/fault_injection.h"
#include "platform/text.h"
#include "tests/manager/support/fakes.h"
#include "tests/manager/support/virtual_printers.h"
#include "tests/spooler/spooler_helpers.h"

namespace kttest {
namespace {

using manager::Answer;
using manager::DriverChoice;

const std::wstring kDriver = L"Generic Raw Passthrough";
const std::wstring kOtherDriver = L"Generic PostScript";

// Port names in the order the settings hold them, which is the order the backup or configuration
// lists them.
std::vector<std::wstring> PortNamesOf(const Settings& settings) {
  std::vector<std::wstring> names;
  for (const auto& port : settings.ports().ports()) names.push_back(port->Name());
  return names;
}

// Spooler ports starting with the pipe prefix, sorted so comparisons do not depend on enumeration
// order. The enumeration itself must also succeed.
std::vector<std::wstring> PipePortsNow() {
  std::vector<sp::PortInfo2> ports;
  EXPECT_EQ(sp::EnumPorts(&ports), 0u);
  std::vector<std::wstring> names;
  for (const auto& port : ports) {
    if (port.port_name.starts_with(kPipePrefix)) names.push_back(port.port_name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The printer list: its rows, kept as the window keeps them.
class FakeConfigurationView final : public manager::IConfigurationView {
 public:
  std::vector<std::wstring> rows;
  int rebuilds = 0;
  int PrinterRowCount() override { return static_cast<int>(rows.size()); }
  // Rebuilding reloads the rows from the spooler's printer names, so after a Restore the rows show
  // what the spooler then has.
  void RebuildPrinterList() override {
    ++rebuilds;
    rows = GetPrinterNames(true);
  }
  // New rows go to the front, as the window inserts them.
  void InsertPrinterRow(const std::wstring& name) override { rows.insert(rows.begin(), name); }
  WindowHandle FrameHandle() override { return this; }
};

// The driver resolution dialog: every question, answered as scripted.
struct ResolverScript {
  struct Question {
    std::wstring printer;
    std::wstring missing;
  };
  std::vector<Question> asked;
  // Each call pops the front answer. A missing answer fails the test and returns no choice, so the
  // command treats it as a cancel.
  std::vector<std::optional<DriverChoice>> answers;  // taken in order
};

// Three virtual printers, each with its Port and a Write File action.
class ConfigurationCommandsTest : public SeamsTest {
 protected:
  void SetUp() override {
    MakeVirtualPrinters({L"Alpha", L"Beta", L"Gamma"});
    // The rows are filled once from the three printers, and the rebuild counter is reset so that
    // later checks count only the commands' own rebuilds.
    view_.RebuildPrinterList();
    view_.rebuilds = 0;
  }
  // Injected failures would otherwise carry over into the next test.
  void TearDown() override { platform::spooler::ClearInjectedFailures(); }

  manager::ConfigurationCommands Commands() {
    // Every resolver call is recorded as printer and missing driver, so tests can check both how
    // many dialogs came up and what each one named.
    return manager::ConfigurationCommands(
        view_,
        [this](const std::wstring& printer, const std::wstring& missing) {
          resolver_.asked.push_back({printer, missing});
          EXPECT_FALSE(resolver_.answers.empty()) << "an unexpected driver dialog";
          if (resolver_.answers.empty()) return std::optional<DriverChoice>();
          std::optional<DriverChoice> answer = resolver_.answers.front();
          resolver_.answers.erase(resolver_.answers.begin());
          return answer;
        },
        [this](ActionList& list) {
          // The editor records the list's label, runs the test's side effect on the list, and then
          // accepts or declines according to accept_edit_.
          edited_labels_.push_back(list.Label());
          if (on_edit_) on_edit_(list);
          return accept_edit_;
        });
  }

  // A backup file holding these Ports.
  std::wstring WriteBackup(const std::vector<std::shared_ptr<Port>>& ports) {
    Settings settings;
    for (const auto& port : ports) settings.ports().ports().push_back(port);
    const std::wstring path = platform::FromUtf8(root_.File("saved.ktbackup"));
    settings.Save(path);
    return path;
  }
  // The raw bytes of the configuration file, used to prove that a command left it untouched.
  std::string ConfigBytes() const { return ReadFileBytes(platform::ToUtf8(Settings::GetConfigFilePath())); }

  FakeConfigurationView view_;
  ResolverScript resolver_;
  std::vector<std::wstring> edited_labels_;
  std::function<void(ActionList&)> on_edit_;
  bool accept_edit_ = true;
};

// ---- Before and After ----------------------------------------------------------------

TEST_F(ConfigurationCommandsTest, AnAcceptedGlobalListIsSavedIntoTheConfigurationAsItIsThen) {
  // Both global lists run the same scenario. The loop keeps going after a failure so that each
  // list reports for itself.
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "Before" : "After");
    const std::wstring added = before ? L"AddedDuringBefore" : L"AddedDuringAfter";
    // The edit also saves a new port through another Settings object. This shows that the accepted
    // list is saved into the configuration as it is at that moment, not into a copy read before
    // the editor opened.
    on_edit_ = [&](ActionList& list) {
      list.children().Add(WriteFileTo(L"/global/out"));
      // Another manager adds a printer while the editor is open.
      Settings meanwhile = LoadedSettings();
      meanwhile.ports().ports().push_back(WriteFilePort(added));
      meanwhile.Save(Settings::GetConfigFilePath());
    };
    const int saves = seams_.configuration.saves;
    if (before) {
      Commands().EditBeforeActions();
    } else {
      Commands().EditAfterActions();
    }
    EXPECT_EQ(edited_labels_.back(), before ? L"Before Actions" : L"After Actions");
    EXPECT_EQ(seams_.configuration.saves, saves + 1);
    Settings saved = LoadedSettings();
    const ActionList& list = before ? saved.ports().Before() : saved.ports().After();
    EXPECT_EQ(list.Label(), before ? L"Before Actions" : L"After Actions");
    ASSERT_EQ(list.children().size(), 1u);
    // The port added while the editor was open is still last in the file, so the concurrent change
    // survived the save.
    EXPECT_EQ(PortNamesOf(saved).back(), added);
  }
  EXPECT_TRUE(seams_.prompts.messages.empty());
}

// A declined editor must not write at all, not even an identical rewrite. The file's bytes and the
// save count both show this.
TEST_F(ConfigurationCommandsTest, ACancelledGlobalListLeavesTheFileByteForByte) {
  const std::string bytes = ConfigBytes();
  accept_edit_ = false;
  on_edit_ = [](ActionList& list) { list.children().Add(WriteFileTo(L"/global/out")); };
  Commands().EditBeforeActions();
  Commands().EditAfterActions();
  EXPECT_EQ(edited_labels_, (std::vector<std::wstring>{L"Before Actions", L"After Actions"}));
  EXPECT_EQ(ConfigBytes(), bytes);
  EXPECT_EQ(seams_.configuration.saves, 0);
}

// ---- Backup --------------------------------------------------------------------------

TEST_F(ConfigurationCommandsTest, BackupWritesEveryPortWithItsDriverAndKeepsPasswordsSealed) {
  {
    // A Run As action with a password is added to Beta, at index 1, so the backup must seal that
    // password.
    Settings settings = LoadedSettings();
    auto run_as = std::make_shared<RunAs>();
    run_as->SetAccount(L"clerk");
    run_as->SetPassword(L"clerk secret");
    settings.ports().ports()[1]->actions().children().Add(run_as);
    settings.Save(Settings::GetConfigFilePath());
  }
  {
    // Beta's driver is changed in the spooler, so the backup has to read each driver from the
    // printer and not from the configuration.
    OpenedPrinter beta(L"Beta");
    sp::PrinterInfo2 info;
    ASSERT_EQ(sp::GetPrinter(beta.get(), &info), 0u);
    info.driver_name = kOtherDriver;
    ASSERT_EQ(sp::SetPrinter(beta.get(), info), 0u);
  }
  const std::wstring path = platform::FromUtf8(root_.File("saved.ktbackup"));
  seams_.prompts.QueueFile(path);
  // A printer made while the chooser is open is in the backup.
  seams_.prompts.while_choosing_file = [] {
    AddPrinterOn(L"Delta", PipeNameOf(L"Delta"));
    Settings meanwhile = LoadedSettings();
    meanwhile.ports().ports().push_back(WriteFilePort(L"Delta"));
    meanwhile.Save(Settings::GetConfigFilePath());
  };
  Commands().Backup();

  ASSERT_EQ(seams_.prompts.file_requests.size(), 1u);
  EXPECT_EQ(seams_.prompts.file_requests[0].mode, manager::FileRequest::Mode::kSave);
  EXPECT_EQ(seams_.prompts.file_requests[0].title, L"Backup");
  EXPECT_EQ(seams_.prompts.file_requests[0].wildcard, L"*.ktbackup");
  EXPECT_TRUE(seams_.prompts.messages.empty());
  Settings backup;
  backup.Load(path);
  ASSERT_EQ(PortNamesOf(backup), (std::vector<std::wstring>{L"Alpha", L"Beta", L"Gamma", L"Delta"}));
  EXPECT_EQ(backup.ports().ports()[0]->DriverName(), kDriver);
  EXPECT_EQ(backup.ports().ports()[1]->DriverName(), kOtherDriver);
  const std::string bytes = ReadFileBytes(platform::ToUtf8(path));
  // The plaintext password never appears in the file, yet reading the backup back recovers it.
  EXPECT_EQ(bytes.find("clerk secret"), std::string::npos);
  // Index 1 is the Run As action appended after the port's existing Write File action.
  auto run_as = std::static_pointer_cast<RunAs>(backup.ports().ports()[1]->actions().children().children()[1]);
  EXPECT_EQ(run_as->Password(), L"clerk secret");
  // The running configuration is not touched (a plain save, no reload).
  EXPECT_EQ(seams_.configuration.saves, 0);
}

// Gamma's printer is deleted but its port stays in the configuration. That mismatch makes Backup
// refuse with kBackupMismatch and write no file.
TEST_F(ConfigurationCommandsTest, ABackupWithAPortWithoutItsPrinterWritesNoFile) {
  {
    OpenedPrinter gamma(L"Gamma");
    ASSERT_EQ(sp::DeletePrinter(gamma.get()), 0u);
  }
  const std::string path = root_.File("saved.ktbackup");
  seams_.prompts.QueueFile(platform::FromUtf8(path));
  Commands().Backup();
  EXPECT_EQ(seams_.prompts.MessageTexts(), std::vector<std::wstring>{manager::kBackupMismatch});
  EXPECT_EQ(seams_.prompts.messages[0].caption, L"Kestrune");
  EXPECT_FALSE(platform::IsFile(path));

  // Cancelled: no file either, and nothing said.
  seams_.prompts.QueueFile(std::nullopt);
  // A cancelled chooser adds no message, so the count stays at the single mismatch message.
  Commands().Backup();
  EXPECT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_FALSE(platform::IsFile(path));
}

// ---- Driver resolution ------------------------------------------------------------------

TEST_F(ConfigurationCommandsTest, ResolveDriversAsksOncePerMissingDriverUnlessToldForAllCases) {
  auto ports = [] {
    Settings settings;
    settings.ports().ports() = {WriteFilePort(L"A", kDriver), WriteFilePort(L"B", L"Lost"), WriteFilePort(L"C", L"Lost"),
                                WriteFilePort(L"D", L"Gone")};
    return settings;
  };
  auto drivers = [](const Settings& settings) {
    std::vector<std::wstring> names;
    for (const auto& port : settings.ports().ports()) names.push_back(port->DriverName());
    return names;
  };

  // "All cases": one dialog for B and C.
  Settings settings = ports();
  // B and C both lack "Lost". B's answer is marked for all cases, so C takes kOtherDriver without
  // a dialog, and D ("Gone") is asked once, giving {kDriver, kOther, kOther, kDriver}.
  resolver_.answers = {DriverChoice{kOtherDriver, true}, DriverChoice{kDriver, false}};
  EXPECT_TRUE(Commands().ResolveDrivers(settings));
  ASSERT_EQ(resolver_.asked.size(), 2u);
  EXPECT_EQ(resolver_.asked[0].printer, L"B");
  EXPECT_EQ(resolver_.asked[0].missing, L"Lost");
  EXPECT_EQ(resolver_.asked[1].printer, L"D");
  EXPECT_EQ(drivers(settings), (std::vector<std::wstring>{kDriver, kOtherDriver, kOtherDriver, kDriver}));

  // Without it: a dialog for each.
  resolver_.asked.clear();
  settings = ports();
  // Without the all-cases flag, B, C and D are each asked in turn: B gets kOtherDriver, and C and
  // D get kDriver.
  resolver_.answers = {DriverChoice{kOtherDriver, false}, DriverChoice{kDriver, false},
                       DriverChoice{kDriver, false}};
  EXPECT_TRUE(Commands().ResolveDrivers(settings));
  EXPECT_EQ(resolver_.asked.size(), 3u);
  EXPECT_EQ(drivers(settings), (std::vector<std::wstring>{kDriver, kOtherDriver, kDriver, kDriver}));

  // A driver chosen for all cases that was installed from the dialog (so not
  // in the list read at the start) settles the later Ports too.
  resolver_.asked.clear();
  settings = ports();
  // The all-cases choice settles C even though that driver is not installed. D's cancel makes
  // ResolveDrivers return false after two dialogs.
  resolver_.answers = {DriverChoice{L"Installed Meanwhile", true}, std::nullopt};
  EXPECT_FALSE(Commands().ResolveDrivers(settings));
  EXPECT_EQ(resolver_.asked.size(), 2u);
  EXPECT_EQ(resolver_.asked[1].printer, L"D");

  // All installed: no dialog.
  resolver_.asked.clear();
  // Only installed drivers remain, so no dialog comes up and the result is true.
  settings.ports().ports() = {WriteFilePort(L"A", kDriver), WriteFilePort(L"B", kOtherDriver)};
  EXPECT_TRUE(Commands().ResolveDrivers(settings));
  EXPECT_TRUE(resolver_.asked.empty());
}

// ---- Restore -----------------------------------------------------------------------------

TEST_F(ConfigurationCommandsTest, ACancelledRestoreDeletesNothing) {
  const std::string bytes = ConfigBytes();
  // Three restores are each stopped at a different point: at the driver dialog, at the question,
  // and with no file chosen.
  const std::wstring path = WriteBackup({WriteFilePort(L"New", L"Missing driver")});
  // Cancelled in the driver dialog.
  seams_.prompts.QueueFile(path);
  resolver_.answers = {std::nullopt};
  Commands().Restore();
  // Cancelled at the question.
  seams_.prompts.QueueFile(path);
  resolver_.answers = {DriverChoice{kDriver, false}};
  seams_.prompts.QueueAnswer(Answer::kCancel);
  Commands().Restore();
  // No file chosen.
  seams_.prompts.QueueFile(std::nullopt);
  Commands().Restore();

  // Only the second attempt got as far as the question, which offers OK and Cancel. No printer,
  // port, configuration byte or progress dialog changed.
  EXPECT_EQ(seams_.prompts.MessageTexts(), std::vector<std::wstring>{manager::kRestoreQuestion});
  EXPECT_EQ(seams_.prompts.messages[0].buttons, manager::Buttons::kOkCancel);
  EXPECT_EQ(GetPrinterNames(true), (std::vector<std::wstring>{L"Alpha", L"Beta", L"Gamma"}));
  EXPECT_EQ(PipePortsNow().size(), 3u);
  EXPECT_EQ(ConfigBytes(), bytes);
  EXPECT_TRUE(seams_.progress.events.empty());
}

TEST_F(ConfigurationCommandsTest, RestoreReplacesThePrintersWithTheBackupsAndItsConfiguration) {
  // The backup holds New and a Beta with another driver, so Alpha and Gamma should disappear and
  // Beta should be remade with kOtherDriver.
  auto beta = WriteFilePort(L"Beta", kOtherDriver);
  const std::wstring path = WriteBackup({WriteFilePort(L"New", kDriver), beta});
  seams_.prompts.QueueFile(path);
  seams_.prompts.QueueAnswer(Answer::kOk);
  Commands().Restore();

  EXPECT_EQ(seams_.prompts.MessageTexts(), std::vector<std::wstring>{manager::kRestoreQuestion});
  EXPECT_EQ(GetPrinterNames(true), (std::vector<std::wstring>{L"Beta", L"New"}));
  EXPECT_EQ(PipePortsNow(), (std::vector<std::wstring>{PipeNameOf(L"Beta"), PipeNameOf(L"New")}));
  EXPECT_EQ(DriverOf(L"Beta"), kOtherDriver);
  // The configuration keeps the backup's order, New then Beta, while the spooler's names come back
  // sorted.
  EXPECT_EQ(PortNamesOf(LoadedSettings()), (std::vector<std::wstring>{L"New", L"Beta"}));
  // Beta's action list keeps its Uid, so the restored configuration is the backup's own and not a
  // fresh one.
  EXPECT_EQ(LoadedSettings().ports().ports()[1]->actions().Uid(), beta->actions().Uid());
  EXPECT_EQ(view_.rows, (std::vector<std::wstring>{L"Beta", L"New"}));
  EXPECT_EQ(seams_.configuration.saves, 1);
  EXPECT_EQ(seams_.progress.events.front().title, L"Restoring printers - Progress");
  EXPECT_EQ(seams_.progress.events.front().message, L"Querying printers");
  EXPECT_EQ(seams_.progress.open_now, 0);
  // Restore pauses exactly once, for 1000 ms.
  EXPECT_EQ(seams_.sleeper.sleeps, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1000)});

  // With no printer left in the list, nothing is asked.
  view_.rows.clear();
  seams_.prompts.QueueFile(path);
  Commands().Restore();
  EXPECT_EQ(seams_.prompts.messages.size(), 1u);
}

TEST_F(ConfigurationCommandsTest, RestoreProgressPositionsAndTexts) {
  struct Case {
    int ports;
    std::vector<int> positions;  // two updates per printer
  };
  // Expected positions: 10 twice, then two updates per printer, then 98 and 99. Four printers give
  // 50, 61, 72 and 83, each twice, while 46 printers keep every per-printer update at 50.
  const std::vector<Case> cases = {
      {0, {}},
      {1, {50, 50}},
      {4, {50, 50, 61, 61, 72, 72, 83, 83}},
      {46, std::vector<int>(92, 50)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ports);
    std::vector<std::shared_ptr<Port>> ports;
    for (int i = 0; i < c.ports; ++i) ports.push_back(WriteFilePort(L"P" + std::to_wstring(i), kDriver));
    seams_.progress.events.clear();
    // Clearing the rows skips the question, so no answer needs to be queued.
    view_.rows.clear();
    seams_.prompts.QueueFile(WriteBackup(ports));
    Commands().Restore();
    std::vector<int> want = {10, 10};
    want.insert(want.end(), c.positions.begin(), c.positions.end());
    want.insert(want.end(), {98, 99});
    EXPECT_EQ(seams_.progress.Values(), want);
    std::vector<std::wstring> texts = {L"Querying printers", L"Deleting printers and ports."};
    for (int i = 0; i < c.ports; ++i) {
      texts.push_back(L"Adding port P" + std::to_wstring(i));
      texts.push_back(L"Restoring printer P" + std::to_wstring(i));
    }
    texts.insert(texts.end(), {L"Saving configuration", L"Restore complete"});
    EXPECT_EQ(seams_.progress.Texts(), texts);
    EXPECT_EQ(GetPrinterNames(true).size(), static_cast<std::size_t>(c.ports));
    EXPECT_TRUE(seams_.prompts.messages.empty());
  }
}

// Each of the three printers is made to fail in turn. Only that one is left out, and the others
// still get printers, pipe ports and configuration entries.
TEST_F(ConfigurationCommandsTest, AFailedPrinterIsLeftOutAndReportedAndTheRestMatch) {
  const std::wstring path =
      WriteBackup({WriteFilePort(L"One", kDriver), WriteFilePort(L"Two", kDriver), WriteFilePort(L"Three", kDriver)});
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    std::vector<std::wstring> names = {L"One", L"Two", L"Three"};
    const std::wstring failing = names[k - 1];
    names.erase(names.begin() + (k - 1));
    seams_.prompts.messages.clear();
    view_.rows.clear();
    // The injection is set so that the k-th AddPrinter call is the one that fails, as the expected
    // failing name shows.
    platform::spooler::InjectFailure(platform::spooler::Operation::kAddPrinter,
                                     win::ERROR_ACCESS_DENIED, 1, k - 1);
    seams_.prompts.QueueFile(path);
    Commands().Restore();

    std::vector<std::wstring> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(GetPrinterNames(true), sorted);
    std::vector<std::wstring> pipes;
    for (const auto& name : sorted) pipes.push_back(PipeNameOf(name));
    EXPECT_EQ(PipePortsNow(), pipes);
    // The configuration keeps the backup's order minus the failed port, while the spooler's names
    // are compared sorted.
    EXPECT_EQ(PortNamesOf(LoadedSettings()), names);
    ASSERT_EQ(seams_.prompts.messages.size(), 1u);
    const std::wstring& text = seams_.prompts.messages[0].text;
    // The message starts with the failed printer's name and code 5, which is ERROR_ACCESS_DENIED,
    // and ends with the source tag.
    EXPECT_TRUE(text.starts_with(failing + L": code:5")) << platform::ToUtf8(text);
    EXPECT_TRUE(text.ends_with(L"(mainframecontroller - 605)")) << platform::ToUtf8(text);
    EXPECT_EQ(seams_.prompts.messages[0].caption, L"Kestrune");
    EXPECT_EQ(seams_.progress.open_now, 0);
  }
}

// One failed save makes Restore remove the printers and ports it had made, and the report is the
// save's own error text. The original three are already deleted by then, so the spooler ends with
// no printers.
TEST_F(ConfigurationCommandsTest, AFailedSaveTakesTheRestoredPrintersBackAndSaysSo) {
  const std::string bytes = ConfigBytes();
  seams_.configuration.fail_save = 1;
  seams_.prompts.QueueFile(WriteBackup({WriteFilePort(L"One", kDriver), WriteFilePort(L"Two", kDriver)}));
  seams_.prompts.QueueAnswer(Answer::kOk);
  Commands().Restore();
  EXPECT_TRUE(GetPrinterNames(true).empty());
  EXPECT_TRUE(PipePortsNow().empty());
  EXPECT_TRUE(view_.rows.empty());
  EXPECT_EQ(seams_.prompts.MessageTexts(),
            (std::vector<std::wstring>{manager::kRestoreQuestion, L"Injected save failure"}));
  EXPECT_EQ(ConfigBytes(), bytes);
}

TEST_F(ConfigurationCommandsTest, ABackupFromAnotherMachineNamesTheActionsWhosePasswordsAreLost) {
  std::string backup_bytes;
  {
    // The other root has a key of its own, so the password sealed there cannot be opened here.
    TempRoot other;  // another machine, with a key of its own
    auto port = WriteFilePort(L"Invoices", kDriver);
    auto run_as = std::make_shared<RunAs>();
    run_as->SetAccount(L"clerk");
    run_as->SetPassword(L"clerk secret");
    port->actions().children().Add(run_as);
    Settings settings;
    settings.ports().ports().push_back(port);
    settings.Save(platform::FromUtf8(other.File("saved.ktbackup")));
    backup_bytes = ReadFileBytes(other.File("saved.ktbackup"));
  }
  const std::string path = root_.File("saved.ktbackup");
  WriteFileBytes(path, backup_bytes);
  view_.rows.clear();
  seams_.prompts.QueueFile(platform::FromUtf8(path));
  Commands().Restore();

  // The printer is still restored, and no box is shown; the lost password goes only to the log.
  EXPECT_EQ(GetPrinterNames(true), std::vector<std::wstring>{L"Invoices"});
  EXPECT_TRUE(seams_.prompts.messages.empty());
  const std::string log = ReadFileBytes(platform::ToUtf8(Log::FilePath()));
  const std::string line =
      "[Error]The password of the Run As User action \"Run as clerk\" in \"Invoices\" cannot be "
      "opened with this machine's key; enter it again.\n";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  // find equal to rfind means the log line is written exactly once.
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
}

// ---- Purge ------------------------------------------------------------------------------

TEST_F(ConfigurationCommandsTest, PurgeOffersThePipePortsNoPrinterIsNamedAfter) {
  // "Beta" prints elsewhere: its pipe port still counts as assigned.
  {
    // Beta is moved to a file port. Its pipe port is still not offered, because a printer named
    // Beta exists.
    const std::wstring elsewhere = platform::FromUtf8(root_.File("beta.out"));
    ASSERT_EQ(sp::AddPortEx(elsewhere, sp::kLocalPortMonitor), 0u);
    OpenedPrinter beta(L"Beta");
    sp::PrinterInfo2 info;
    ASSERT_EQ(sp::GetPrinter(beta.get(), &info), 0u);
    info.port_name = elsewhere;
    ASSERT_EQ(sp::SetPrinter(beta.get(), info), 0u);
  }
  {
    OpenedPrinter gamma(L"Gamma");
    ASSERT_EQ(sp::DeletePrinter(gamma.get()), 0u);
  }
  // Stray has no printer, and the non-pipe port is never offered, whatever uses it.
  ASSERT_EQ(sp::AddPortEx(PipeNameOf(L"Stray"), sp::kLocalPortMonitor), 0u);
  ASSERT_EQ(sp::AddPortEx(platform::FromUtf8(root_.File("not-a-pipe")), sp::kLocalPortMonitor), 0u);

  // No.
  seams_.prompts.QueueAnswer(Answer::kNo);
  Commands().PurgeUnusedPorts();
  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  const manager::MessageBoxRequest& question = seams_.prompts.messages[0];
  // Gamma's printer was deleted and Stray never had one, so these two, sorted, are the ports
  // offered.
  std::vector<std::wstring> unused = {PipeNameOf(L"Gamma"), PipeNameOf(L"Stray")};
  std::sort(unused.begin(), unused.end());
  // The list follows a "\n\r\n" separator, and the names are joined by "\r\n".
  EXPECT_EQ(question.text,
            L"The following Kestrune ports have no assigned printer, would you like to delete "
            L"them?\n\r\n" + unused[0] + L"\r\n" + unused[1]);
  EXPECT_EQ(question.caption, L"Purge unused ports");
  EXPECT_EQ(question.buttons, manager::Buttons::kYesNo);
  // Answering No deletes nothing: the pipe ports of Alpha, Beta, Gamma and Stray remain, and
  // nothing is saved.
  EXPECT_EQ(PipePortsNow().size(), 4u);
  EXPECT_EQ(seams_.configuration.saves, 0);

  // Yes.
  const std::string bytes = ConfigBytes();
  seams_.prompts.QueueAnswer(Answer::kYes);
  Commands().PurgeUnusedPorts();
  EXPECT_EQ(PipePortsNow(), (std::vector<std::wstring>{PipeNameOf(L"Alpha"), PipeNameOf(L"Beta")}));
  EXPECT_EQ(seams_.prompts.MessageTexts().back(), manager::kPortsDeleted);
  EXPECT_EQ(seams_.configuration.saves, 1);
  // Answering Yes saves once, yet the configuration still lists Gamma: only spooler ports are
  // deleted.
  EXPECT_EQ(PortNamesOf(LoadedSettings()), (std::vector<std::wstring>{L"Alpha", L"Beta", L"Gamma"}));

  // Nothing left to purge.
  Commands().PurgeUnusedPorts();
  // With no unused pipe port left, the command just says so under the Kestrune caption.
  EXPECT_EQ(seams_.prompts.MessageTexts().back(), manager::kNoUnusedPorts);
  EXPECT_EQ(seams_.prompts.messages.back().caption, L"Kestrune");
}

TEST_F(ConfigurationCommandsTest, APurgeThatFailsIsReported) {
  ASSERT_EQ(sp::AddPortEx(PipeNameOf(L"Stray"), sp::kLocalPortMonitor), 0u);
  // The first DeletePort call fails with access denied. The failure becomes a second message,
  // after the question, and nothing is saved.
  platform::spooler::InjectFailure(platform::spooler::Operation::kDeletePort,
                                   win::ERROR_ACCESS_DENIED, 1);
  seams_.prompts.QueueAnswer(Answer::kYes);
  Commands().PurgeUnusedPorts();
  ASSERT_EQ(seams_.prompts.messages.size(), 2u);
  EXPECT_NE(seams_.prompts.messages[1].text.find(L"code:5"), std::wstring::npos);
  EXPECT_EQ(seams_.prompts.messages[1].caption, L"Kestrune");
  EXPECT_EQ(seams_.configuration.saves, 0);
}

}  // namespace
}  // namespace kttest
