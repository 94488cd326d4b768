/*
 * Exercises the printer helpers (listing names, handle accessors, printer and port deletion with
 * retries, adding pipe ports, spotting XPS pipeline drivers) against printers, ports and jobs that
 * each test sets up through the spooler helpers. Waits go through a Sleeper, so CountingSleeper
 * can count the retries instead of sleeping, and each wait is expected to be one second. The
 * stuck-deletion test serves the pipe port but never reads from it. It watches the connection's
 * unread byte count through FIONREAD to tell when the despooler is blocked inside a write.
 */
#include "common/printers/printers.h"

#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/exception.h"
#include "platform/pipe.h"
#include "platform/registry.h"
#include "platform/spooler/fault_injection.h"
#include "platform/text.h"
#include "tests/spooler/spooler_helpers.h"
#include "tests/support/temp_root.h"
#include "tests/support/wait.h"

namespace kttest {
namespace {

using namespace std::chrono_literals;

// Counts the waits instead of sitting through them.
struct CountingSleeper {
  int calls = 0;
  // The lambda captures this, so the CountingSleeper must outlive every call of the returned
  // Sleeper.
  Sleeper Get() {
    return [this](std::uint32_t ms) {
      EXPECT_EQ(ms, 1000u);
      ++calls;
    };
  }
};

class PrintersTest : public RootTest {};

// Bytes the despooler has written into the connection that nobody read.
int Unread(platform::PipeServer& server) {
  int count = 0;
  // A failed ioctl returns -1, so a failure is never taken for an empty connection.
  if (ioctl(server.connection()->WaitDescriptor(), FIONREAD, &count) != 0) return -1;
  return count;
}

// The despooler looks at a deletion only between the blocks it writes; once
// it is inside a write that the connection cannot take, its job stays until
// the reader goes. That is when the unread bytes stop growing short of the
// job's size. True when they held still for a second.
bool WaitUntilTheWriteIsStuck(platform::PipeServer& server, int job_size) {
  int last = -1;
  auto still_since = std::chrono::steady_clock::now();
  const auto end = still_since + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    const int unread = Unread(server);
    // A change, or a count of zero or less, restarts the stillness clock; only a positive count
    // that holds still can end the wait.
    if (unread != last || unread <= 0) {
      last = unread;
      still_since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - still_since >= std::chrono::seconds(1)) {
      // Still short of the job means stuck. For example, a count that stays at the buffered amount
      // below 16 MiB gives true; a count equal to the job size means all of it was written, which
      // gives false.
      return unread < job_size;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Sixty seconds with no still, positive count.
  return false;
}

// Code-unit order puts "Zeta" before "alpha", because 'Z' is 0x5A and 'a' is 0x61. With true, only
// printers whose first port has the pipe prefix are listed, so Plain and Mixed drop out.
TEST_F(PrintersTest, NamesAreSortedByCodeUnitsAndFilteredByTheFirstPort) {
  AddPrinterOn(L"alpha", kPipePrefix + L"alpha");
  AddPrinterOn(L"Zeta", kPipePrefix + L"Zeta");
  AddPrinterOn(L"beta", kPipePrefix + L"beta");
  AddPrinterOn(L"Plain", L"LPT1:");
  // A pipe port later in the list does not make a printer virtual.
  AddPrinterOn(L"Mixed", L"LPT1:," + kPipePrefix + L"alpha");
  EXPECT_EQ(GetPrinterNames(true), (std::vector<std::wstring>{L"Zeta", L"alpha", L"beta"}));
  EXPECT_EQ(GetPrinterNames(false),
            (std::vector<std::wstring>{L"Mixed", L"Plain", L"Zeta", L"alpha", L"beta"}));
}

TEST_F(PrintersTest, HandleAccessorsAndErrors) {
  AddPrinterOn(L"P", kPipePrefix + L"P");
  SmartPrinterHandle printer(L"P", sp::PRINTER_ALL_ACCESS);
  EXPECT_EQ(printer.GetPortName(), kPipePrefix + L"P");
  EXPECT_EQ(printer.GetDriverName(), L"Generic Raw Passthrough");
  printer.SetDriverName(L"Generic PostScript");
  EXPECT_EQ(printer.GetDriverName(), L"Generic PostScript");
  EXPECT_EQ(printer.JobCount(), 0u);
  // An unknown driver throws with the spooler's code and a message tagged "(printers - 203)".
  try {
    printer.SetDriverName(L"Missing");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Code(), win::ERROR_UNKNOWN_PRINTER_DRIVER);
    EXPECT_NE(e.Message().find(L"(printers - 203)"), std::wstring::npos) << platform::ToUtf8(e.Message());
  }
  try {
    SmartPrinterHandle missing(L"Missing", sp::PRINTER_ACCESS_USE);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Code(), win::ERROR_INVALID_PRINTER_NAME);
  }
}

TEST_F(PrintersTest, DeletePrinterPurgesQueuedJobsAndDeletes) {
  AddPrinterOn(L"P", kPipePrefix + L"P");
  // The paused job stays queued, so deletion must purge it first; with nothing printing, it
  // succeeds without a single wait and clears the handle.
  PrintBytes(L"P", "held", L"held", /*paused=*/true);
  SmartPrinterHandle printer(L"P", sp::PRINTER_ALL_ACCESS);
  CountingSleeper sleeper;
  printer.DeletePrinter(sleeper.Get());
  EXPECT_EQ(printer.Handle(), nullptr);
  EXPECT_EQ(sleeper.calls, 0);
  EXPECT_TRUE(GetPrinterNames(false).empty());
  // The pipe port is free now.
  CountingSleeper port_sleeper;
  // Returning without a throw shows that the port was released along with the printer.
  DeletePortWithRetry(nullptr, kPipePrefix + L"P", port_sleeper.Get());
}

TEST_F(PrintersTest, DeletePrinterWhoseJobStaysFailsAfterThirtyWaits) {
  std::wstring port = kPipePrefix + L"Busy";
  AddPrinterOn(L"Busy", port);
  std::unique_ptr<platform::PipeServer> server;
  ASSERT_EQ(ServePipePort(port, &server), 0u);
  // More than the socket buffers hold: the write blocks while nobody reads.
  constexpr int kJobSize = 16 * 1024 * 1024;
  PrintBytes(L"Busy", RandomBytes(kJobSize));
  ASSERT_EQ(server->Connect(), 0u);
  // Deleting before the write blocks would let the despooler see the purge between blocks, and no
  // wait would happen.
  ASSERT_TRUE(WaitUntilTheWriteIsStuck(*server, kJobSize))
      << "the despooler did not stop writing short of the job: " << Unread(*server) << " bytes";
  {
    SmartPrinterHandle printer(L"Busy", sp::PRINTER_ALL_ACCESS);
    CountingSleeper sleeper;
    try {
      printer.DeletePrinter(sleeper.Get());
      FAIL();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), L"Cannot delete printer while printing in progress. (printers-121)");
    }
    // The failed deletion leaves the handle open and the printer on its old port.
    EXPECT_EQ(sleeper.calls, 30);
    EXPECT_EQ(printer.GetPortName(), port);
    EXPECT_NE(printer.Handle(), nullptr);
  }
  // The reader goes: the purged job leaves and the printer can go.
  server.reset();
  ASSERT_TRUE(WaitFor([] { return Jobs(L"Busy").empty(); }, 10s));
  SmartPrinterHandle printer(L"Busy", sp::PRINTER_ALL_ACCESS);
  printer.DeletePrinter();
  EXPECT_TRUE(GetPrinterNames(false).empty());
}

TEST_F(PrintersTest, FailedDeletionKeepsTheOldPort) {
  std::wstring port = kPipePrefix + L"Keep";
  AddPrinterOn(L"Keep", port);
  // Administer without the delete right: the port can be moved, the printer
  // cannot be deleted.
  SmartPrinterHandle printer(L"Keep", sp::PRINTER_ACCESS_ADMINISTER | sp::PRINTER_ACCESS_USE);
  EXPECT_THROW(printer.DeletePrinter(), Exception);
  EXPECT_EQ(printer.GetPortName(), port);
  EXPECT_EQ(GetPrinterNames(true), (std::vector<std::wstring>{L"Keep"}));
}

TEST_F(PrintersTest, DeletePortWithRetry) {
  CountingSleeper sleeper;
  // An unknown port is retried through all thirty waits, then reported with code 0 and the port's
  // name.
  try {
    DeletePortWithRetry(nullptr, L"NOPE:", sleeper.Get());
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), L"Couldn't delete port, unknown port: NOPE:");
    EXPECT_EQ(e.Code(), 0u);
  }
  EXPECT_EQ(sleeper.calls, 30);

  AddPrinterOn(L"User", L"LPT1:");
  CountingSleeper busy_sleeper;
  try {
    // LPT1: is in use by the printer User, so the failure is ERROR_BUSY, reported without any
    // wait.
    DeletePortWithRetry(nullptr, L"LPT1:", busy_sleeper.Get());
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Code(), win::ERROR_BUSY);
    EXPECT_NE(e.Message().find(L"(upgrade_legacy_ports - 137)"), std::wstring::npos);
  }
  EXPECT_EQ(busy_sleeper.calls, 0);
}

TEST_F(PrintersTest, AddPipePortAddsReusesAndReportsOtherFailures) {
  platform::registry::Key key;
  ASSERT_EQ(platform::registry::Key::Create(platform::registry::Hive::LocalMachine,
                                            platform::registry::kProductKey, &key),
            0u);
  const std::string log = root_.File("log.txt");
  // Pointing the product's LogFile setting into the root lets the test read the "Reusing existing
  // port" line below.
  ASSERT_EQ(key.SetString(L"LogFile", platform::FromUtf8(log)), 0u);
  const std::wstring port = kPipePrefix + L"Added";

  AddPipePort(port);
  std::vector<sp::PortInfo2> ports;
  ASSERT_EQ(sp::EnumPorts(&ports), 0u);
  EXPECT_TRUE(std::any_of(ports.begin(), ports.end(), [&](const sp::PortInfo2& p) {
    return p.port_name == port && p.monitor_name == sp::kLocalMonitorName;
  }));

  EXPECT_NO_THROW(AddPipePort(port));
  EXPECT_NE(ReadFileBytes(log).find("Reusing existing port " + platform::ToUtf8(port)), std::string::npos);

  // A failure injected into AddPortEx makes a new port's creation fail with ERROR_ACCESS_DENIED,
  // which comes out tagged "(upgrade_legacy_ports - 122)".
  sp::InjectFailure(sp::Operation::kAddPortEx, win::ERROR_ACCESS_DENIED, 1);
  try {
    AddPipePort(kPipePrefix + L"Refused");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Code(), win::ERROR_ACCESS_DENIED);
    EXPECT_NE(e.Message().find(L"(upgrade_legacy_ports - 122)"), std::wstring::npos);
  }
}

TEST_F(PrintersTest, DeleteVirtualPrintersRemovesThemAndEveryPipePort) {
  AddPrinterOn(L"One", kPipePrefix + L"One");
  AddPrinterOn(L"Two", kPipePrefix + L"Two");
  AddPrinterOn(L"Other", L"LPT1:");
  // A pipe port with no printer on it must go as well.
  ASSERT_EQ(sp::AddPortEx(kPipePrefix + L"Left over", sp::kLocalPortMonitor), 0u);
  ASSERT_EQ(sp::AddMonitor(L"Kestrune 3"), 0u);
  // This pipe port on another monitor stays, as the expected list shows.
  ASSERT_EQ(sp::AddPortEx(kPipePrefix + L"Legacy", L"Kestrune 3"), 0u);
  CountingSleeper sleeper;
  DeleteVirtualPrinters(nullptr, sleeper.Get());
  EXPECT_EQ(GetPrinterNames(false), (std::vector<std::wstring>{L"Other"}));
  std::vector<sp::PortInfo2> ports;
  ASSERT_EQ(sp::EnumPorts(&ports), 0u);
  std::vector<std::wstring> names;
  for (const auto& p : ports) names.push_back(p.port_name);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"FILE:", L"LPT1:", L"COM1:", L"nul",
                                              kPipePrefix + L"Legacy"}));
}

TEST_F(PrintersTest, DeleteVirtualPrintersWithNoPortsAtAllHasNothingToDo) {
  std::vector<sp::PortInfo2> ports;
  ASSERT_EQ(sp::EnumPorts(&ports), 0u);
  // With every port gone, there is nothing to enumerate, so no deletion runs and no wait is made.
  for (const auto& port : ports) ASSERT_EQ(sp::DeletePort(port.port_name), 0u);
  ASSERT_EQ(sp::EnumPorts(&ports), 0u);
  ASSERT_TRUE(ports.empty());
  CountingSleeper sleeper;
  EXPECT_NO_THROW(DeleteVirtualPrinters(nullptr, sleeper.Get()));
  EXPECT_EQ(sleeper.calls, 0);
}

TEST_F(PrintersTest, XpsPipelineDriverIsFoundByItsDependentFiles) {
  sp::DriverInfo3 xps;
  xps.name = L"Pipeline";
  // The dependent files carry a vendor prefix and an upper-case extension; the raw driver has no
  // such file, and an unknown printer throws.
  xps.dependent_files = {L"one.dll", L"Vendor-PipelineConfig.XML"};
  ASSERT_EQ(sp::AddPrinterDriver(xps), 0u);
  AddPrinterOn(L"Xps", L"nul", L"Pipeline");
  AddPrinterOn(L"Raw", L"nul");
  EXPECT_TRUE(IsXpsPipelineDriver(L"Xps"));
  EXPECT_FALSE(IsXpsPipelineDriver(L"Raw"));
  EXPECT_THROW(IsXpsPipelineDriver(L"Missing"), Exception);
}

}  // namespace
}  // namespace kttest
