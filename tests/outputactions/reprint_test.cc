/*
 * These tests drive RePrint through the spooler helpers. FilePrinter adds a printer whose port is
 * a file under root_, so whatever reaches that printer can be read back and compared, and Jobs
 * lists what is still queued on a printer. Each test builds an action with To, runs it on a job
 * from ActionTest, and then checks the queue, the output file, the job's LastPrinter and any
 * Exception raised. They cover a held copy and its fields, a direct print, two failures that must
 * leave nothing behind, the printer states IsAvailable turns down, FailOver moving on to the next
 * printer, and when the default printer is chosen.
 */
#include "common/actions/reprint.h"

#include <gtest/gtest.h>

#include "common/actions/failover.h"
#include "common/exception.h"
#include "tests/outputactions/action_test_support.h"
#include "tests/spooler/spooler_helpers.h"
#include "tests/support/wait.h"

namespace {

namespace sp = platform::spooler;
using kttest::AddPrinterOn;
using kttest::Jobs;
using kttest::OpenedPrinter;
using kttest::WaitFor;
using namespace std::chrono_literals;

class RePrintTest : public kttest::ActionTest {
 protected:
  // A printer whose port is a file; returns the file's path.
  std::string FilePrinter(const std::wstring& name) {
    const std::string out = root_.File(platform::ToUtf8(name) + ".out");
    AddPrinterOn(name, platform::FromUtf8(out));
    return out;
  }
  // The job is printed straight away unless paused is passed as true, in which case it stays held
  // in the queue.
  static std::shared_ptr<RePrint> To(const std::wstring& printer, bool paused = false) {
    auto action = std::make_shared<RePrint>();
    action->SetPrinterName(printer);
    action->SetSpoolPausedJob(paused);
    return action;
  }
  static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
};

TEST_F(RePrintTest, ArrivesByteForByteWithOwnerAndPageCount) {
  const std::string out = FilePrinter(L"Out");
  const std::string data = kttest::RandomBytes(3 * 1024 * 1024 + 17);
  auto job = NewJob(data, L"Quarterly report");
  SetJobText(job.Get(), &Ijob::put_UserName, L"bob");
  SetJobLong(job.Get(), &Ijob::put_TotalPages, 3);

  // Held in the queue first, so the new job can be looked at.
  kttest::LogCapture log;
  To(L"Out", true)->Run(job.Get(), false);
  EXPECT_NE(log.Text().find("Reprinting to Out"), std::string::npos);
  const auto queued = Jobs(L"Out");
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].user_name, L"bob");
  EXPECT_EQ(queued[0].document, L"Quarterly report");
  EXPECT_EQ(queued[0].total_pages, 3u);
  EXPECT_EQ(queued[0].datatype, L"RAW");
  // The paused bit must be set on the queued job, because the test resumes it by hand further
  // down.
  EXPECT_NE(queued[0].status & sp::JOB_STATUS_PAUSED, 0u);
  // LastPrinter is written as soon as the job is queued, even though nothing has printed yet.
  EXPECT_EQ(JobText(job.Get(), &Ijob::get_LastPrinter), L"Out");
  // This gives a job that was wrongly left unpaused 200 ms to reach the file, so a missing file
  // here means the job was really held.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(Exists(out)) << "a paused job stays in the queue";

  OpenedPrinter printer(L"Out");
  // Resuming the job lets the spooler send it to the file port, and the queue empties once the job
  // is done.
  ASSERT_EQ(sp::SetJobCommand(printer.get(), queued[0].job_id, sp::JOB_CONTROL_RESUME), 0u);
  ASSERT_TRUE(WaitFor([&] { return Jobs(L"Out").empty(); }, 10s));
  EXPECT_TRUE(kttest::ReadFileBytes(out) == data);
  // The spool file is never consumed.
  EXPECT_TRUE(Exists(platform::ToUtf8(JobText(job.Get(), &Ijob::get_PrintFilePath))));
}

TEST_F(RePrintTest, UnpausedJobPrintsAtOnce) {
  const std::string out = FilePrinter(L"Direct");
  auto job = NewJob("hello printer");
  To(L"Direct")->Run(job.Get(), true);
  ASSERT_TRUE(WaitFor([&] { return kttest::ReadFileBytes(out) == "hello printer"; }, 10s));
}

TEST_F(RePrintTest, RefusedDataTypeHasItsOwnMessage) {
  sp::DriverInfo3 xps;
  xps.name = L"XPS Only";
  xps.version = 4;
  ASSERT_EQ(sp::AddPrinterDriver(xps), 0u);
  // The printer uses a driver that the test registers as version 4 and expects to turn down the
  // RAW data type. The action must raise this exact message with code 0, and it must leave no job
  // in the queue.
  AddPrinterOn(L"Xps", L"nul", L"XPS Only");
  auto job = NewJob();
  try {
    To(L"Xps")->Run(job.Get(), false);
    FAIL() << "the raw data type must be refused";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), L"Invalid data type, try enabling advanced printing features in the destination printer.");
    EXPECT_EQ(e.Code(), 0u);
  }
  EXPECT_TRUE(Jobs(L"Xps").empty());
}

TEST_F(RePrintTest, FailedCopyLeavesNoPartialJob) {
  const std::string out = FilePrinter(L"Out");
  auto job = NewJob();
  // The spool path is pointed at a file that does not exist. The copy must then fail with the
  // file-not-found code and the "(reprint - 85)" tag in its message.
  SetJobText(job.Get(), &Ijob::put_PrintFilePath, platform::FromUtf8(root_.File("gone.prn")));
  try {
    To(L"Out")->Run(job.Get(), false);
    FAIL() << "a missing spool file must raise";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Code(), win::ERROR_FILE_NOT_FOUND);
    EXPECT_NE(e.Message().find(L"(reprint - 85)"), std::wstring::npos);
  }
  // The queue gets time to drop any job it had started, and then the output file must still be
  // missing and LastPrinter must still be empty.
  EXPECT_TRUE(WaitFor([&] { return Jobs(L"Out").empty(); }, 10s));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(Exists(out));
  EXPECT_EQ(JobText(job.Get(), &Ijob::get_LastPrinter), L"");
}

TEST_F(RePrintTest, MissingPrinterIsUnavailableAndFailsToRun) {
  auto job = NewJob();
  // The printer does not exist, so it is reported as unavailable, and a run that is tried anyway
  // raises an error.
  EXPECT_FALSE(To(L"Nowhere")->IsAvailable());
  EXPECT_THROW(To(L"Nowhere")->Run(job.Get(), false), Exception);
}

TEST_F(RePrintTest, PrintersThatCannotPrintAreUnavailable) {
  FilePrinter(L"Ready");
  EXPECT_TRUE(To(L"Ready")->IsAvailable());

  FilePrinter(L"Paused");
  OpenedPrinter paused(L"Paused");
  ASSERT_EQ(sp::SetPrinterCommand(paused.get(), sp::PRINTER_CONTROL_PAUSE), 0u);
  EXPECT_FALSE(To(L"Paused")->IsAvailable());

  FilePrinter(L"Status");
  OpenedPrinter printer(L"Status");
  // Each status is set on its own and then cleared with 0, so one printer covers all four states,
  // and every clear must make the printer available again.
  for (std::uint32_t status : {sp::PRINTER_STATUS_OFFLINE, sp::PRINTER_STATUS_ERROR, sp::PRINTER_STATUS_PAPER_OUT,
                               sp::PRINTER_STATUS_DOOR_OPEN}) {
    ASSERT_EQ(sp::SetPrinterCommand(printer.get(), sp::PRINTER_CONTROL_SET_STATUS, status), 0u);
    EXPECT_FALSE(To(L"Status")->IsAvailable()) << status;
    ASSERT_EQ(sp::SetPrinterCommand(printer.get(), sp::PRINTER_CONTROL_SET_STATUS, 0), 0u);
    EXPECT_TRUE(To(L"Status")->IsAvailable()) << status;
  }

  // A port without a device puts its job in error.
  AddPrinterOn(L"Jammed", L"LPT1:");
  kttest::PrintBytes(L"Jammed", "stuck");
  ASSERT_TRUE(WaitFor([] {
    const auto jobs = Jobs(L"Jammed");
    return !jobs.empty() && (jobs[0].status & sp::JOB_STATUS_ERROR) != 0;
  }, 10s));
  EXPECT_FALSE(To(L"Jammed")->IsAvailable());
}

TEST_F(RePrintTest, FailoverSkipsUnavailablePrinters) {
  FilePrinter(L"First");
  OpenedPrinter first(L"First");
  // First is taken offline, so FailOver must pass it over. Second then gets the data, First's
  // queue stays empty and LastPrinter names Second.
  ASSERT_EQ(sp::SetPrinterCommand(first.get(), sp::PRINTER_CONTROL_SET_STATUS, sp::PRINTER_STATUS_OFFLINE), 0u);
  const std::string second = FilePrinter(L"Second");

  FailOver failover;
  failover.children().Add(To(L"First"));
  failover.children().Add(To(L"Second"));
  auto job = NewJob("to the second printer");
  kttest::LogCapture log;
  failover.Run(job.Get(), false);
  log.Text();
  ASSERT_TRUE(
      WaitFor([&] { return kttest::ReadFileBytes(second) == "to the second printer"; }, 10s));
  EXPECT_TRUE(Jobs(L"First").empty());
  EXPECT_EQ(JobText(job.Get(), &Ijob::get_LastPrinter), L"Second");
}

TEST_F(RePrintTest, DefaultPrinterOnlyWhenAskedFor) {
  FilePrinter(L"Main");
  ASSERT_EQ(sp::SetDefaultPrinter(L"Main"), 0u);
  // A RePrint that has just been made keeps an empty printer name even while a default printer
  // exists. Only UseDefaultPrinter copies the default in, and GetSummary then shows that name.
  RePrint read;
  EXPECT_EQ(read.PrinterName(), L"");
  RePrint fresh;
  fresh.UseDefaultPrinter();
  EXPECT_EQ(fresh.PrinterName(), L"Main");
  EXPECT_EQ(fresh.GetSummary(), L"Main");
}

}  // namespace
