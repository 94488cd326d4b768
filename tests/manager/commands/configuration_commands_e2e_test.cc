// Backup and Restore against a real print service: printers backed up,
// deleted and restored receive jobs and run their actions as before.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/printers/printers.h"
#include "manager/commands/configuration_commands.h"
#include "platform/text.h"
#include "tests/manager/support/fakes.h"
#include "tests/manager/support/no_window.h"
#include "tests/service/service_harness.h"

namespace kttest {
namespace {

// Runs the commands against a live service set up by ServiceRoot, with the fake seams recording
// prompts and NoWindow standing in for the main window.
class ConfigurationCommandsServiceTest : public ::testing::Test {
 protected:
  manager::ConfigurationCommands Commands() {
    // No driver dialog or action editor is expected here: the resolver offers no choice and the
    // editor always declines.
    return manager::ConfigurationCommands(
        window_, [](const std::wstring&, const std::wstring&) { return std::nullopt; },
        [](ActionList&) { return false; });
  }
  // Prints one job to each printer and waits for what its actions write.
  void PrintToEach(const std::string& round) {
    for (const char* printer : {"Ledger", "Mailroom", "Archive"}) {
      const std::string input = env_.root().File(round + printer);
      WriteFileBytes(input, round + " job for " + printer);
      ASSERT_TRUE(env_.Print(printer, input, round)) << printer;
    }
    // Each input is the round, " job for " (9 characters) and the printer name. For "before",
    // Ledger's output must reach 6 + 9 + 6 = 21 bytes, and Archive's outputs 6 + 9 + 7 = 22 bytes.
    const std::size_t size = round.size() + 9;
    EXPECT_TRUE(env_.WaitForFile(env_.Out("ledger-" + round + ".out"), size + 6)) << env_.LogText();
    EXPECT_TRUE(env_.WaitForFile(env_.Out("archive-a-" + round + ".out"), size + 7)) << env_.LogText();
    EXPECT_TRUE(env_.WaitForFile(env_.Out("archive-b-" + round + ".out"), size + 7)) << env_.LogText();
    // The Mailroom appends to one file, so its size alone does not say the
    // round's job has arrived.
    const std::string wanted = round + " job for Mailroom";
    // The log is polled every 20 ms for up to 20 seconds, until the round's text appears in it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ReadFileBytes(env_.Out("mailroom.log")).find(wanted) == std::string::npos &&
           std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(ReadFileBytes(env_.Out("mailroom.log")).find(wanted), std::string::npos) << env_.LogText();
  }

  ServiceRoot env_;
  FakeSeams seams_;
  ScopedRealPauses real_pauses_;
  NoWindow window_;
};

TEST_F(ConfigurationCommandsServiceTest, BackedUpDeletedAndRestoredPrintersRunTheirActionsAsBefore) {
  // The printers get jobs with the service running, are backed up and deleted, and are then
  // restored from the file. A second round of jobs must then reach the same outputs.
  for (const char* printer : {"Ledger", "Mailroom", "Archive"}) env_.AddVirtualPrinter(printer);
  env_.WriteConfig({{"Ledger", WriteFileAction(env_.Out("ledger-?DN?.out"))},
                    {"Mailroom", WriteFileAction(env_.Out("mailroom.log"), true)},
                    {"Archive", WriteFileAction(env_.Out("archive-a-?DN?.out")) +
                                    WriteFileAction(env_.Out("archive-b-?DN?.out"))}});
  env_.StartService();
  PrintToEach("before");

  const std::wstring backup = platform::FromUtf8(env_.root().File("saved.ktbackup"));
  seams_.prompts.QueueFile(backup);
  Commands().Backup();
  // An empty message list means Backup reported nothing; if it did report something, the first
  // message is printed.
  ASSERT_TRUE(seams_.prompts.messages.empty()) << platform::ToUtf8(seams_.prompts.messages[0].text);
  for (const char* printer : {"Ledger", "Mailroom", "Archive"}) env_.DeleteVirtualPrinter(printer);
  ASSERT_TRUE(GetPrinterNames(true).empty());

  seams_.prompts.QueueFile(backup);
  Commands().Restore();
  ASSERT_TRUE(seams_.prompts.messages.empty()) << platform::ToUtf8(seams_.prompts.messages[0].text);
  EXPECT_EQ(GetPrinterNames(true), (std::vector<std::wstring>{L"Archive", L"Ledger", L"Mailroom"}));
  PrintToEach("after");
  // The first round is still in the Mailroom log, because its Write File action appends instead of
  // overwriting.
  EXPECT_NE(ReadFileBytes(env_.Out("mailroom.log")).find("before job for Mailroom"),
            std::string::npos);
  EXPECT_EQ(env_.StopService(), 0);
}

}  // namespace
}  // namespace kttest
