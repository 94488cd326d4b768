#include "manager/transactions/printer_transactions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "common/actions/writefileout.h"
#include "common/exception.h"
#include "common/printers/printers.h"
#include "common/settings.h"
#include "manager/transactions/printer_steps.h"
#include "platform/spooler/fault_injection.h"
#include "platform/text.h"
#include "tests/manager/support/fakes.h"
#include "tests/manager/support/virtual_printers.h"
#include "tests/spooler/spooler_helpers.h"

namespace kttest {
namespace {

using Kind = FakeProgressFactory::Event::Kind;
using platform::spooler::Operation;

// What the spooler holds of ports and printers, in a form that compares.
struct SpoolerState {
  std::set<std::wstring> ports;
  std::set<std::tuple<std::wstring, std::wstring, std::wstring>> printers;  // name, port, driver
  bool operator==(const SpoolerState&) const = default;
};

SpoolerState Spooler() {
  SpoolerState state;
  std::vector<sp::PortInfo2> ports;
  EXPECT_EQ(sp::EnumPorts(&ports), 0u);
  for (const auto& port : ports) state.ports.insert(port.port_name);
  std::vector<sp::PrinterInfo2> printers;
  EXPECT_EQ(sp::EnumPrinters(&printers), 0u);
  for (const auto& p : printers) state.printers.insert({p.printer_name, p.port_name, p.driver_name});
  return state;
}

class PrinterTransactionsTest : public SeamsTest {
 protected:
  void SetUp() override {
    // A configuration with the virtual printer "Old" and one other port
    // after it, so that the order of the ports shows as well.
    MakeVirtualPrinters({L"Old", L"Other"});
  }
  void TearDown() override { platform::spooler::ClearInjectedFailures(); }

  std::string ConfigBytes() { return ReadFileBytes(platform::ToUtf8(Settings::GetConfigFilePath())); }

  std::vector<std::wstring> ProgressMessages() const {
    std::vector<std::wstring> messages;
    for (const auto& e : seams_.progress.events) {
      if (e.kind != Kind::kClose) messages.push_back(e.message);
    }
    return messages;
  }

  // Runs the rename as the edit command does: on failure, the message box,
  // then the rollback. Returns the messages shown.
  std::vector<std::wstring> Rename(const std::wstring& from, const std::wstring& to) {
    StepQueue queue;
    auto progress = seams_.progress.Open(L"Edit Virtual Printer - Progress", L"Starting", 100, nullptr);
    try {
      RenameVirtualPrinter(queue, *progress, from, to, nullptr);
    } catch (const Exception& e) {
      progress.reset();
      ReportAndRollBack(queue, e.Message());
    }
    return seams_.prompts.MessageTexts();
  }

  NewPrinter MakeNewPrinter(const std::wstring& name) {
    NewPrinter printer;
    printer.name = name;
    printer.driver = L"Generic PostScript";
    printer.actions.Add(WriteFileTo(L"/new/?SN?.ps"));
    return printer;
  }
};

TEST_F(PrinterTransactionsTest, CreateMakesThePortThePipePortAndThePrinterWithItsStages) {
  const NewPrinter printer = MakeNewPrinter(L"Fresh");
  bool shown = false;
  ASSERT_TRUE(CreateVirtualPrinter(printer, nullptr, [&] {
    shown = true;
    // The list is refreshed while the printer exists already.
    EXPECT_EQ(GetPrinterNames(true).size(), 3u);
  }));
  EXPECT_TRUE(shown);
  EXPECT_TRUE(seams_.prompts.messages.empty());

  Settings settings = LoadedSettings();
  ASSERT_EQ(settings.ports().ports().size(), 3u);
  const auto port = settings.ports().FindByPipeName(PipeNameOf(L"Fresh"));
  ASSERT_EQ(port->actions().children().size(), 1u);
  EXPECT_EQ(port->actions().children().children()[0]->GetSummary(), L"/new/?SN?.ps");

  SmartPrinterHandle handle(L"Fresh", sp::PRINTER_ALL_ACCESS);
  const sp::PrinterInfo2 info = handle.GetPrinterInfo2();
  EXPECT_EQ(info.port_name, PipeNameOf(L"Fresh"));
  EXPECT_EQ(info.driver_name, L"Generic PostScript");
  EXPECT_EQ(info.comment, L"Kestrune - Virtual Printer");
  EXPECT_EQ(info.attributes, 0x1001u);

  EXPECT_EQ(seams_.progress.events.front().title, L"Create Virtual Printer - Progress");
  EXPECT_EQ(seams_.progress.Values(), (std::vector<int>{10, 33, 66, 99}));
  EXPECT_EQ(ProgressMessages(), (std::vector<std::wstring>{L"Creating port", L"", L"Creating printer",
                                                           L"Updating window", L"Complete"}));
  EXPECT_EQ(seams_.progress.events.back().kind, Kind::kClose);
  EXPECT_EQ(seams_.sleeper.sleeps, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1000)}));
}

TEST_F(PrinterTransactionsTest, CreateOverAnExistingPipePortTakesItAndReplacesAPortOfTheSameName) {
  // "Old" has a Port and a pipe port; its printer is gone.
  SmartPrinterHandle(L"Old", sp::PRINTER_ALL_ACCESS).DeletePrinter();
  ASSERT_TRUE(CreateVirtualPrinter(MakeNewPrinter(L"Old"), nullptr, nullptr));
  Settings settings = LoadedSettings();
  ASSERT_EQ(settings.ports().ports().size(), 2u);
  EXPECT_EQ(settings.ports().ports()[0]->Name(), L"Old");  // replaced in place
  EXPECT_EQ(settings.ports().ports()[0]->actions().children().children()[0]->GetSummary(), L"/new/?SN?.ps");
  EXPECT_EQ(SmartPrinterHandle(L"Old", sp::PRINTER_ACCESS_USE).GetPortName(), PipeNameOf(L"Old"));
}

TEST_F(PrinterTransactionsTest, AddingThePrinterIsRetriedWhileTheSpoolerDoesNotKnowThePort) {
  platform::spooler::InjectFailure(Operation::kAddPrinter, win::ERROR_UNKNOWN_PORT, 10);
  ASSERT_TRUE(CreateVirtualPrinter(MakeNewPrinter(L"Fresh"), nullptr, nullptr));
  // Ten pauses between the eleven tries, then the look at "Complete".
  EXPECT_EQ(seams_.sleeper.sleeps.size(), 11u);
  EXPECT_EQ(seams_.sleeper.Total(), std::chrono::milliseconds(11000));
  EXPECT_EQ(GetPrinterNames(true), (std::vector<std::wstring>{L"Fresh", L"Old", L"Other"}));
}

TEST_F(PrinterTransactionsTest, AFailedCreateShowsTheErrorAndUndoesThePortItMade) {
  const SpoolerState spooler = Spooler();
  const std::string config = ConfigBytes();
  platform::spooler::InjectFailure(Operation::kAddPrinter, win::ERROR_UNKNOWN_PORT, 11);
  EXPECT_FALSE(CreateVirtualPrinter(MakeNewPrinter(L"Fresh"), nullptr, nullptr));
  EXPECT_EQ(seams_.sleeper.sleeps.size(), 10u);
  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_EQ(seams_.prompts.messages[0].text,
            Exception(win::ERROR_UNKNOWN_PORT, 87, L"configtransactions").Message());
  EXPECT_EQ(seams_.prompts.messages[0].caption, L"Message");
  // The dialog closed before the box.
  EXPECT_EQ(seams_.progress.open_now, 0);
  EXPECT_EQ(Spooler(), spooler);
  EXPECT_EQ(ConfigBytes(), config);
}

TEST_F(PrinterTransactionsTest, AFailedCreateKeepsAPipePortThatWasThereBefore) {
  ASSERT_EQ(sp::AddPortEx(PipeNameOf(L"Fresh"), sp::kLocalPortMonitor), 0u);
  const SpoolerState spooler = Spooler();
  const std::string config = ConfigBytes();
  platform::spooler::InjectFailure(Operation::kAddPrinter, win::ERROR_ACCESS_DENIED, 1);
  EXPECT_FALSE(CreateVirtualPrinter(MakeNewPrinter(L"Fresh"), nullptr, nullptr));
  EXPECT_TRUE(seams_.sleeper.sleeps.empty());  // only 1796 is tried again
  EXPECT_EQ(Spooler(), spooler);
  EXPECT_EQ(ConfigBytes(), config);
}

TEST_F(PrinterTransactionsTest, AFailureOfTheListRefreshUndoesTheCreatedPrinter) {
  const SpoolerState spooler = Spooler();
  EXPECT_FALSE(CreateVirtualPrinter(MakeNewPrinter(L"Fresh"), nullptr, [] { throw 1; }));
  EXPECT_EQ(seams_.prompts.MessageTexts(), (std::vector<std::wstring>{L"Unknow exception"}));
  EXPECT_EQ(Spooler(), spooler);
}

TEST_F(PrinterTransactionsTest, RenameKeepsTheListUidTheActionsAndTheJobs) {
  const Settings before = LoadedSettings();
  const auto old_port = before.ports().FindByPipeName(PipeNameOf(L"Old"));
  {
    OpenedPrinter printer(L"Old");
    ASSERT_EQ(sp::SetPrinterCommand(printer.get(), sp::PRINTER_CONTROL_PAUSE), 0u);
  }
  ASSERT_NE(PrintBytes(L"Old", "job bytes"), 0u);

  EXPECT_TRUE(Rename(L"Old", L"New").empty());

  Settings after = LoadedSettings();
  ASSERT_EQ(after.ports().ports().size(), 2u);
  EXPECT_THROW(after.ports().FindByPipeName(PipeNameOf(L"Old")), Exception);
  const auto port = after.ports().FindByPipeName(PipeNameOf(L"New"));
  EXPECT_EQ(port->actions().Uid(), old_port->actions().Uid());
  EXPECT_EQ(port->actions().Label(), L"New");
  ASSERT_EQ(port->actions().children().size(), 1u);
  EXPECT_EQ(port->actions().children().children()[0]->GetSummary(), L"/out/Old");

  const SpoolerState spooler = Spooler();
  EXPECT_EQ(spooler.ports.count(PipeNameOf(L"Old")), 0u);
  EXPECT_EQ(spooler.ports.count(PipeNameOf(L"New")), 1u);
  EXPECT_EQ(spooler.printers.count({L"New", PipeNameOf(L"New"), L"Generic Raw Passthrough"}), 1u);
  EXPECT_EQ(Jobs(L"New").size(), 1u);

  EXPECT_EQ(seams_.progress.Values(), (std::vector<int>{60, 70, 90, 95}));
  EXPECT_EQ(ProgressMessages(), (std::vector<std::wstring>{L"Starting", L"Renaming printer", L"Copying port",
                                                           L"Setting port", L"Deleting old port"}));
}

// A failure injected in each step of the rename leaves the configuration
// and the spooler exactly as they were, and the same rename then succeeds.
TEST_F(PrinterTransactionsTest, AFailedRenameLeavesEverythingAsItWas) {
  struct Case {
    const char* what;
    Operation operation;
    int skip;
    int fail_save;  // 0: no save fails
  };
  const Case cases[] = {
      {"rename printer", Operation::kSetPrinter, 0, 0},
      {"copy port: spooler", Operation::kAddPortEx, 0, 0},
      {"copy port: save", Operation::kAddPortEx, 0, 1},
      {"set port", Operation::kSetPrinter, 1, 0},
      {"delete port: spooler", Operation::kDeletePort, 0, 0},
      {"delete port: save", Operation::kDeletePort, 0, 2},
  };
  const SpoolerState spooler = Spooler();
  const std::string config = ConfigBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seams_.prompts.messages.clear();
    seams_.configuration.saves = 0;
    seams_.configuration.fail_save = c.fail_save;
    if (c.fail_save == 0) platform::spooler::InjectFailure(c.operation, win::ERROR_ACCESS_DENIED, 1, c.skip);
    const std::vector<std::wstring> shown = Rename(L"Old", L"New");
    ASSERT_EQ(shown.size(), 1u);
    if (c.fail_save != 0) {
      EXPECT_EQ(shown[0], L"Injected save failure");
    } else {
      EXPECT_EQ(shown[0].rfind(L"code:5 ", 0), 0u) << platform::ToUtf8(shown[0]);
    }
    EXPECT_EQ(Spooler(), spooler);
    EXPECT_EQ(ConfigBytes(), config);
    platform::spooler::ClearInjectedFailures();
  }
  seams_.configuration.fail_save = 0;
  seams_.prompts.messages.clear();
  EXPECT_TRUE(Rename(L"Old", L"New").empty());
}

TEST_F(PrinterTransactionsTest, RenameOntoAnExistingPipePortOrWithoutAPortFailsInTheCopy) {
  ASSERT_EQ(sp::AddPortEx(PipeNameOf(L"Taken"), sp::kLocalPortMonitor), 0u);
  const SpoolerState spooler = Spooler();
  const std::string config = ConfigBytes();
  EXPECT_EQ(Rename(L"Old", L"Taken"),
            (std::vector<std::wstring>{Exception(win::ERROR_INVALID_PARAMETER, 154, L"configtransactions").Message()}));
  EXPECT_EQ(Spooler(), spooler);
  EXPECT_EQ(ConfigBytes(), config);

  // A printer whose Port is missing from the configuration.
  seams_.prompts.messages.clear();
  AddPrinterOn(L"Stray", PipeNameOf(L"Stray"));
  const SpoolerState with_stray = Spooler();
  EXPECT_EQ(Rename(L"Stray", L"Renamed"),
            (std::vector<std::wstring>{Exception(L"Port not found", 103, L"ports").Message()}));
  EXPECT_EQ(Spooler(), with_stray);
}

TEST_F(PrinterTransactionsTest, AnUndoThatFailsIsShownAfterTheFailureAndTheOthersStillRun) {
  // The rename fails at "Setting port"; then undoing the copied port's
  // spooler port fails for good, while the printer still gets its old name.
  platform::spooler::InjectFailure(Operation::kSetPrinter, win::ERROR_ACCESS_DENIED, 1, 1);
  platform::spooler::InjectFailure(Operation::kDeletePort, win::ERROR_BUSY, 1);
  const std::vector<std::wstring> shown = Rename(L"Old", L"New");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1], Exception(win::ERROR_BUSY, 137, L"upgrade_legacy_ports").Message());
  EXPECT_EQ(GetPrinterNames(true), (std::vector<std::wstring>{L"Old", L"Other"}));
}

}  // namespace
}  // namespace kttest
