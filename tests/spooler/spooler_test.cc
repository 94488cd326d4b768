#include "platform/spooler/spooler.h"
#include "platform/spooler/store.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

#include "platform/error.h"
#include "platform/file.h"
#include "platform/pipe.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/spooler/despooler.h"
#include "platform/spooler/despooler_lock.h"
#include "platform/spooler/handover.h"
#include "platform/spooler/records.h"
#include "platform/spooler/remote.h"
#include "platform/wait.h"
#include "tests/spooler/spooler_helpers.h"
#include "tests/support/extents.h"
#include "tests/support/temp_root.h"
#include "tests/support/wait.h"

namespace kttest {
namespace {

using platform::ToUtf8;
using namespace std::chrono_literals;

class SpoolerTest : public RootTest {};

TEST_F(SpoolerTest, FreshRootHasBuiltInDriversAndLocalPorts) {
  std::vector<sp::DriverInfo3> drivers;
  ASSERT_EQ(sp::EnumPrinterDrivers(&drivers), 0u);
  std::vector<std::wstring> names;
  for (const auto& d : drivers) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Generic / Text Only", L"Generic PostScript",
                                              L"Generic Raw Passthrough"}));
  std::vector<sp::PortInfo2> ports;
  ASSERT_EQ(sp::EnumPorts(&ports), 0u);
  ASSERT_FALSE(ports.empty());
  EXPECT_EQ(ports[0].port_name, L"FILE:");
  EXPECT_EQ(ports[0].monitor_name, L"Local Monitor");
  std::vector<sp::PrinterInfo2> printers;
  ASSERT_EQ(sp::EnumPrinters(&printers), 0u);
  EXPECT_TRUE(printers.empty());
}

TEST_F(SpoolerTest, AnotherProcessSeesTheSameState) {
  AddPrinterOn(L"Here", kPipePrefix + L"Here");
  std::string listed = RunTool("ktprint printers");
  EXPECT_NE(listed.find("Here\t\\\\.\\pipe\\com.kestrune.port\\Here"), std::string::npos) << listed;

  int code = -1;
  RunTool("ktprint add-port '\\\\.\\pipe\\com.kestrune.port\\There'", &code);
  ASSERT_EQ(code, 0);
  RunTool("ktprint add-printer There '\\\\.\\pipe\\com.kestrune.port\\There' 'Generic PostScript'", &code);
  ASSERT_EQ(code, 0);
  std::vector<sp::PrinterInfo2> printers;
  ASSERT_EQ(sp::EnumPrinters(&printers), 0u);
  ASSERT_EQ(printers.size(), 2u);
  EXPECT_EQ(printers[1].printer_name, L"There");
  EXPECT_EQ(printers[1].driver_name, L"Generic PostScript");
  EXPECT_EQ(printers[1].print_processor, L"WinPrint");

  win::DWORD job = PrintBytes(L"There", "held", L"Held document", /*paused=*/true);
  std::string jobs = RunTool("ktprint jobs There");
  EXPECT_NE(jobs.find(std::to_string(job) + "\tstatus=0x1\tHeld document"), std::string::npos) << jobs;
  RunTool("ktprint cancel There " + std::to_string(job), &code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(Jobs(L"There").empty());
}

// Every process that prints opens the store. One made with this build's
// schema opens without a write, so opening it never waits for the writers;
// one made by an earlier build gets what this build's schema adds.
TEST_F(SpoolerTest, AStoreOfThisSchemaOpensWithoutAWriteAndAnOlderOneIsBroughtUpToIt) {
  sqlite3* db = sp::Db();
  ASSERT_NE(db, nullptr);
  const std::string list = "timeout 30 " + BinDir() + "/ktprint printers >/dev/null 2>&1";
  {
    // Holds the writers' gate and the store's write lock meanwhile.
    sp::WriteTransaction writer(db);
    ASSERT_TRUE(writer.ok());
    const int status = std::system(list.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ASSERT_EQ(sqlite3_exec(db,
                         "DELETE FROM meta WHERE key = 'schema'; DROP INDEX jobs_in_order; "
                         "DROP INDEX jobs_by_account; DROP INDEX jobs_spooling_by_account; "
                         "DROP TRIGGER held_job_added; DROP TRIGGER held_job_removed; "
                         "DROP TRIGGER held_job_changed; DROP TRIGGER service_held_added; "
                         "DROP TRIGGER service_held_removed; DROP TABLE service_held; "
                         "DROP TABLE held_by_account; "
                         "ALTER TABLE jobs DROP COLUMN reprints; ALTER TABLE jobs DROP COLUMN account; "
                         "ALTER TABLE jobs DROP COLUMN data_to_port",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const int status = std::system(list.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const wchar_t* made : {L"jobs_in_order", L"jobs_by_account", L"jobs_spooling_by_account",
                              L"held_by_account", L"held_job_added", L"held_job_removed",
                              L"held_job_changed", L"service_held", L"service_held_added",
                              L"service_held_removed"}) {
    sp::Statement index(db, "SELECT 1 FROM sqlite_master WHERE name = ?1");
    index.Bind(1, std::wstring(made));
    EXPECT_EQ(index.Step(), SQLITE_ROW) << ToUtf8(made);
  }
  for (const wchar_t* added : {L"reprints", L"account", L"data_to_port"}) {
    sp::Statement column(db, "SELECT 1 FROM pragma_table_info('jobs') WHERE name = ?1");
    column.Bind(1, std::wstring(added));
    EXPECT_EQ(column.Step(), SQLITE_ROW) << ToUtf8(added);
  }
}

TEST_F(SpoolerTest, ErrorNumbersOfTheAdministration) {
  AddPrinterOn(L"P", platform::FromUtf8(root_.File("out.bin")));
  sp::PrinterInfo2 info;
  info.printer_name = L"Q";
  info.port_name = platform::FromUtf8(root_.File("out.bin"));
  info.driver_name = L"Generic PostScript";
  struct Case {
    const char* what;
    std::function<void(sp::PrinterInfo2&)> change;
    win::DWORD error;
  } cases[] = {
      {"empty name", [](auto& i) { i.printer_name = L""; }, win::ERROR_INVALID_PRINTER_NAME},
      {"comma", [](auto& i) { i.printer_name = L"a,b"; }, win::ERROR_INVALID_PRINTER_NAME},
      {"backslash", [](auto& i) { i.printer_name = L"a\\b"; }, win::ERROR_INVALID_PRINTER_NAME},
      {"exists", [](auto& i) { i.printer_name = L"p"; }, win::ERROR_PRINTER_ALREADY_EXISTS},
      {"port", [](auto& i) { i.port_name = L"NOPE:"; }, win::ERROR_UNKNOWN_PORT},
      {"second port", [](auto& i) { i.port_name += L",NOPE:"; }, win::ERROR_UNKNOWN_PORT},
      {"driver", [](auto& i) { i.driver_name = L"None"; }, win::ERROR_UNKNOWN_PRINTER_DRIVER},
      {"processor", [](auto& i) { i.print_processor = L"Other"; }, win::ERROR_UNKNOWN_PRINTPROCESSOR},
  };
  for (const Case& c : cases) {
    sp::PrinterInfo2 changed = info;
    c.change(changed);
    sp::PrinterHandle handle = nullptr;
    EXPECT_EQ(sp::AddPrinter(changed, &handle), c.error) << c.what;
    EXPECT_EQ(platform::GetLastError(), c.error) << c.what;
    EXPECT_EQ(handle, nullptr);
  }
  sp::PrinterHandle handle = nullptr;
  EXPECT_EQ(sp::OpenPrinter(L"Missing", &handle), win::ERROR_INVALID_PRINTER_NAME);
  EXPECT_EQ(sp::AddPortEx(L"FILE:", sp::kLocalPortMonitor), win::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(sp::AddPortEx(L"X:", L"No Monitor"), win::ERROR_UNKNOWN_PRINT_MONITOR);
  EXPECT_EQ(sp::DeletePort(L"NOPE:"), win::ERROR_UNKNOWN_PORT);
  EXPECT_EQ(sp::DeletePort(platform::FromUtf8(root_.File("out.bin"))), win::ERROR_BUSY);
  OpenedPrinter user(L"P", sp::PRINTER_ACCESS_USE);
  EXPECT_EQ(sp::SetPrinterCommand(user.get(), sp::PRINTER_CONTROL_PAUSE), win::ERROR_ACCESS_DENIED);
  EXPECT_EQ(sp::DeletePrinter(user.get()), win::ERROR_ACCESS_DENIED);
  std::wstring name;
  EXPECT_EQ(sp::GetDefaultPrinter(&name), win::ERROR_INVALID_PRINTER_NAME);
  EXPECT_EQ(sp::SetDefaultPrinter(L"p"), 0u);
  EXPECT_EQ(sp::GetDefaultPrinter(&name), 0u);
  EXPECT_EQ(name, L"P");
}

TEST_F(SpoolerTest, DataTypesFollowTheDriver) {
  sp::DriverInfo3 xps;
  xps.name = L"XPS Only";
  xps.version = 4;
  ASSERT_EQ(sp::AddPrinterDriver(xps), 0u);
  EXPECT_EQ(sp::AddPrinterDriver(xps), win::ERROR_PRINTER_DRIVER_ALREADY_INSTALLED);
  AddPrinterOn(L"Xps", L"nul", L"XPS Only");
  AddPrinterOn(L"Raw", L"nul");
  struct Case {
    const wchar_t* printer;
    const wchar_t* datatype;
    win::DWORD error;
  } cases[] = {
      {L"Xps", L"RAW", win::ERROR_INVALID_DATATYPE},
      {L"Xps", L"XPS_PASS", 0},
      {L"Raw", L"RAW", 0},
      {L"Raw", L"XPS_PASS", win::ERROR_INVALID_DATATYPE},
      {L"Raw", L"TEXT", win::ERROR_INVALID_DATATYPE},  // RAW_ONLY
  };
  for (const Case& c : cases) {
    OpenedPrinter p(c.printer);
    sp::DocInfo1 doc;
    doc.datatype = c.datatype;
    win::DWORD job = 0;
    EXPECT_EQ(sp::StartDocPrinter(p.get(), doc, &job), c.error) << ToUtf8(c.printer) << ToUtf8(c.datatype);
    if (c.error == 0) {
      (void)sp::SetJobCommand(p.get(), job, sp::JOB_CONTROL_PAUSE);  // keep it off the "nul" port
      EXPECT_EQ(sp::EndDocPrinter(p.get()), 0u);
      sp::JobInfo2 info;
      ASSERT_EQ(sp::GetJob(p.get(), job, &info), 0u);
      EXPECT_EQ(info.datatype, c.datatype);
    }
  }
  // Opening knows only the print processor's data types.
  sp::PrinterDefaults raw;
  raw.datatype = L"RAW";
  sp::PrinterHandle handle = nullptr;
  ASSERT_EQ(sp::OpenPrinter(L"Xps", &handle, raw), 0u);
  sp::DocInfo1 defaulted;
  win::DWORD refused = 0;
  EXPECT_EQ(sp::StartDocPrinter(handle, defaulted, &refused), win::ERROR_INVALID_DATATYPE);
  sp::ClosePrinter(handle);
  raw.datatype = L"BOGUS";
  EXPECT_EQ(sp::OpenPrinter(L"Xps", &handle, raw), win::ERROR_INVALID_DATATYPE);

  sp::DriverInfo3 driver;
  OpenedPrinter p(L"Xps");
  ASSERT_EQ(sp::GetPrinterDriver(p.get(), &driver), 0u);
  EXPECT_EQ(driver.version, 4u);
  EXPECT_EQ(sp::DeletePrinterDriver(L"XPS Only"), win::ERROR_PRINTER_DRIVER_IN_USE);
}

TEST_F(SpoolerTest, ClientPrintsToAFilePortByteForByte) {
  std::string out = root_.File("out.prn");
  AddPrinterOn(L"FilePrinter", platform::FromUtf8(out));
  std::string data = RandomBytes(3 * 1024 * 1024 + 17);
  WriteFileBytes(root_.File("in.bin"), data);
  int code = -1;
  std::string printed = RunTool("ktprint print --wait --document 'Report 7' --copies 3 --paper letter "
                                "--orientation landscape --color --duplex long FilePrinter " +
                                    root_.File("in.bin"),
                                &code);
  ASSERT_EQ(code, 0) << printed;
  EXPECT_TRUE(ReadFileBytes(out) == data);
  EXPECT_TRUE(Jobs(L"FilePrinter").empty());
}

// ktprint reads each number with its range: outside it, the number is a
// usage error (exit 2) that changes and queues nothing, never a number
// wrapped into the range; the ends of the ranges are taken.
TEST_F(SpoolerTest, KtprintNumbersOutsideTheirRangesAreUsageErrors) {
  AddPrinterOn(L"P", L"nul");
  PausePrinter(L"P");
  const std::string in = root_.File("in.bin");
  WriteFileBytes(in, "data");
  const std::string print = "ktprint print --document refused ";
  const std::string refused[] = {
      "ktprint set-status P 99999999999",
      "ktprint set-status P 4294967296",
      "ktprint set-status P 0x100000000",
      "ktprint set-status P -1",
      "ktprint set-status P +5",
      "ktprint set-status P ' 5'",
      "ktprint set-status P 5x",
      "ktprint set-status P 0x",
      "ktprint set-status P ''",
      print + "--copies 0 P " + in,
      print + "--copies -1 P " + in,
      print + "--copies 32768 P " + in,
      print + "--copies 4294967297 P " + in,
      print + "--pages 0 P " + in,
      print + "--pages 100001 P " + in,
      print + "--pages 18446744073709551617 P " + in,
      print + "--paper 0 P " + in,
      print + "--paper 32768 P " + in,
      "ktprint cancel P -1",
      "ktprint cancel P 4294967296",
      "ktprint add-printer Q nul 'Generic Raw Passthrough' --attributes 0x100000000",
      "ktprint add-driver D --version -3",
  };
  for (const std::string& command : refused) {
    int code = -1;
    const std::string output = RunTool(command, &code);
    EXPECT_EQ(code, 2) << command << "\n" << output;
    EXPECT_EQ(output.rfind("usage:", 0), 0u) << command << "\n" << output;
  }
  EXPECT_TRUE(Jobs(L"P").empty());
  std::vector<sp::PrinterInfo2> printers;
  ASSERT_EQ(sp::EnumPrinters(&printers), 0u);
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(printers[0].status, sp::PRINTER_STATUS_PAUSED);
  std::vector<sp::DriverInfo3> drivers;
  ASSERT_EQ(sp::EnumPrinterDrivers(&drivers), 0u);
  EXPECT_EQ(drivers.size(), 3u);

  int code = -1;
  std::string output = RunTool("ktprint print --copies 32767 --paper 32767 --pages 3 P " + in, &code);
  ASSERT_EQ(code, 0) << output;
  const std::vector<sp::JobInfo2> jobs = Jobs(L"P");
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_TRUE(jobs[0].dev_mode.has_value());
  EXPECT_EQ(jobs[0].dev_mode->copies, 32767);
  EXPECT_EQ(jobs[0].dev_mode->paper_size, 32767);
  EXPECT_EQ(jobs[0].total_pages, 3u);
  output = RunTool("ktprint set-status P 0xFFFFFFFF", &code);
  ASSERT_EQ(code, 0) << output;
  ASSERT_EQ(sp::EnumPrinters(&printers), 0u);
  // Pending deletion is the spooler's own bit; a status setter keeps it.
  EXPECT_EQ(printers[0].status, 0xFFFFFFFFu & ~sp::PRINTER_STATUS_PENDING_DELETION);
}

// A source the kernel cannot copy from (a pipe) is read block by block.
TEST_F(SpoolerTest, ClientPrintsFromAPipe) {
  std::string out = root_.File("out.prn");
  AddPrinterOn(L"FilePrinter", platform::FromUtf8(out));
  std::string data = RandomBytes(2 * 1024 * 1024 + 5);
  WriteFileBytes(root_.File("in.bin"), data);
  const std::string command = "cat " + root_.File("in.bin") + " | " + BinDir() +
                              "/ktprint print --wait FilePrinter /dev/stdin >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(ReadFileBytes(out) == data);
}

TEST_F(SpoolerTest, JobRecordCarriesTheDocumentAndDeviceMode) {
  AddPrinterOn(L"Held", L"nul");
  OpenedPrinter p(L"Held");
  sp::PrinterDefaults defaults;
  defaults.dev_mode = sp::DevMode{};
  defaults.dev_mode->copies = 2;
  defaults.dev_mode->duplex = sp::DMDUP_HORIZONTAL;
  sp::PrinterHandle handle = nullptr;
  ASSERT_EQ(sp::OpenPrinter(L"Held", &handle, defaults), 0u);
  // A document the print service reprints carries the reprints behind it.
  sp::DocInfo1 doc{L"Quarterly \t report", L"", L"", 3, L""};
  win::DWORD job = 0;
  ASSERT_EQ(sp::StartDocPrinter(handle, doc, &job), 0u);
  ASSERT_EQ(sp::SetJobCommand(handle, job, sp::JOB_CONTROL_PAUSE), 0u);
  for (int page = 0; page < 3; ++page) {
    ASSERT_EQ(sp::StartPagePrinter(handle), 0u);
    ASSERT_EQ(sp::WritePrinter(handle, "abcd", 4, nullptr), 0u);
    ASSERT_EQ(sp::EndPagePrinter(handle), 0u);
  }
  sp::JobInfo2 info;
  ASSERT_EQ(sp::GetJob(p.get(), job, &info), 0u);
  EXPECT_TRUE(info.status & sp::JOB_STATUS_SPOOLING);
  ASSERT_EQ(sp::ClosePrinter(handle), 0u);  // ends the open document
  ASSERT_EQ(sp::GetJob(p.get(), job, &info), 0u);
  EXPECT_EQ(info.status, sp::JOB_STATUS_PAUSED);
  EXPECT_EQ(info.document, L"Quarterly \t report");
  EXPECT_EQ(info.printer_name, L"Held");
  EXPECT_EQ(info.total_pages, 3u);
  EXPECT_EQ(info.size, 12u);
  EXPECT_EQ(info.datatype, L"RAW");
  EXPECT_EQ(info.driver_name, L"Generic Raw Passthrough");
  EXPECT_EQ(info.machine_name.rfind(L"\\\\", 0), 0u);
  EXPECT_FALSE(info.user_name.empty());
  ASSERT_TRUE(info.dev_mode.has_value());
  EXPECT_EQ(info.dev_mode->copies, 2);
  EXPECT_EQ(info.dev_mode->duplex, sp::DMDUP_HORIZONTAL);
  EXPECT_EQ(info.reprints, 3u);
  EXPECT_EQ(Jobs(L"Held").at(0).reprints, 3u);
  EXPECT_EQ(info.position, 1u);
  EXPECT_EQ(sp::GetJob(p.get(), job + 100, &info), win::ERROR_INVALID_PARAMETER);

  info.user_name = L"someone";
  ASSERT_EQ(sp::SetJob(p.get(), job, info), 0u);
  ASSERT_EQ(sp::GetJob(p.get(), job, &info), 0u);
  EXPECT_EQ(info.user_name, L"someone");
}

TEST_F(SpoolerTest, PausedJobAndPausedPrinterStayQueuedUntilResumed) {
  std::string out = root_.File("out.prn");
  AddPrinterOn(L"P", platform::FromUtf8(out));
  win::DWORD job = PrintBytes(L"P", "first", L"one", /*paused=*/true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(Jobs(L"P").size(), 1u);
  EXPECT_FALSE(platform::IsFile(out));
  {
    OpenedPrinter p(L"P");
    ASSERT_EQ(sp::SetPrinterCommand(p.get(), sp::PRINTER_CONTROL_PAUSE), 0u);
    ASSERT_EQ(sp::SetJobCommand(p.get(), job, sp::JOB_CONTROL_RESUME), 0u);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(Jobs(L"P").size(), 1u);  // the printer holds it now
  EXPECT_FALSE(platform::IsFile(out));
  int code = -1;
  RunTool("ktprint resume P", &code);
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(WaitFor([&] { return Jobs(L"P").empty(); }, 10s));
  EXPECT_EQ(ReadFileBytes(out), "first");
}

// A root removed and made again at the same path is another folder, with a
// store and a despooler of its own: the old root's despooler ends, rather
// than go on beside it with the old store's jobs.
TEST_F(SpoolerTest, ADespoolerEndsWhenItsRootIsMadeAgain) {
  (void)sp::StartSpooler();
  const std::unique_ptr<platform::ProcessWatch> old_despooler = sp::WatchDespooler();
  ASSERT_NE(old_despooler, nullptr);
  // The new root is made beside the old one and takes its place in one
  // step, so the path never lacks a root or a store.
  const std::string again = root_.Path() + ".again";
  {
    ScopedEnvironment at("KESTRUNE_ROOT", again);
    ASSERT_NE(sp::Db(), nullptr);
  }
  if (renameat2(AT_FDCWD, again.c_str(), AT_FDCWD, root_.Path().c_str(), RENAME_EXCHANGE) != 0) {
    std::filesystem::remove_all(again);
    GTEST_SKIP() << "the file system cannot exchange two folders";
  }
  std::filesystem::remove_all(again);  // the old root, now under the other name
  (void)sp::StartSpooler();

  platform::Waitable* old_end[] = {old_despooler.get()};
  EXPECT_EQ(platform::WaitForAny(old_end, 30000), platform::WAIT_OBJECT_0)
      << "the old root's despooler still runs";
  const std::unique_ptr<platform::ProcessWatch> new_despooler = sp::WatchDespooler();
  ASSERT_NE(new_despooler, nullptr);
  EXPECT_FALSE(new_despooler->TryClaim());
}

// ktspoold started by hand with its output captured, as "$(ktspoold ROOT)"
// does: the capture ends once ktspoold has started, and ktspoold goes on.
TEST_F(SpoolerTest, KtspooldStartedByHandLetsGoOfItsStartersOutput) {
  ASSERT_NE(sp::Db(), nullptr);
  int output[2];
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, output[1], 1);
  posix_spawn_file_actions_adddup2(&files, output[1], 2);
  std::string program = BinDir() + "/ktspoold";
  std::string root = root_.Path();
  char* argv[] = {program.data(), root.data(), nullptr};
  pid_t starter = 0;
  const int spawned = posix_spawn(&starter, program.c_str(), &files, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  close(output[1]);
  ASSERT_EQ(spawned, 0);
  int status = -1;
  ASSERT_EQ(waitpid(starter, &status, 0), starter);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Nothing is written; the end of the output comes once nobody holds it.
  EXPECT_TRUE(WaitFor([&] {
    pollfd p{output[0], POLLIN, 0};
    char byte;
    return poll(&p, 1, 0) == 1 && read(output[0], &byte, 1) == 0;
  }, 10s)) << "ktspoold still holds its starter's output";
  close(output[0]);
  EXPECT_NE(sp::WatchDespooler(), nullptr) << "ktspoold did not stay";
}

TEST_F(SpoolerTest, ClearingThePausedStatusBitSendsJobsAfterTheDespoolerEnded) {
  std::string out = root_.File("out.prn");
  AddPrinterOn(L"P", platform::FromUtf8(out));
  {
    OpenedPrinter p(L"P");
    ASSERT_EQ(sp::SetPrinterCommand(p.get(), sp::PRINTER_CONTROL_SET_STATUS,
                                    sp::PRINTER_STATUS_PAUSED), 0u);
  }
  PrintBytes(L"P", "held");
  // Nothing is ready, so the despooler leaves; then only a wake-up can send
  // the job.
  ASSERT_TRUE(WaitFor([] { return !sp::DespoolerRunning(); }, 30s));
  ASSERT_EQ(Jobs(L"P").size(), 1u);
  int code = -1;
  RunTool("ktprint set-status P 0", &code);
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(WaitFor([&] { return Jobs(L"P").empty(); }, 10s));
  EXPECT_EQ(ReadFileBytes(out), "held");
}

TEST_F(SpoolerTest, JobIsListedAsPrintingWhileThePipeReceivesIt) {
  std::wstring port = kPipePrefix + L"Virtual";
  AddPrinterOn(L"Virtual", port);
  std::unique_ptr<platform::PipeServer> server;
  ASSERT_EQ(ServePipePort(port, &server), 0u);
  std::string data = RandomBytes(8 * 1024 * 1024, 7);
  win::DWORD job = PrintBytes(L"Virtual", data);
  ASSERT_EQ(server->Connect(), 0u);
  // The receiver has not read: the job is being written.
  auto jobs = Jobs(L"Virtual");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].job_id, job);
  EXPECT_TRUE(jobs[0].status & sp::JOB_STATUS_PRINTING);
  std::string received = ReceiveAll(*server);
  EXPECT_EQ(platform::GetLastError(), win::ERROR_BROKEN_PIPE);
  EXPECT_TRUE(received == data);
  // The job stays printing until the receiver confirms it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(Jobs(L"Virtual").size(), 1u);
  Confirm(*server, data.size());
  server->Disconnect();
  EXPECT_TRUE(WaitFor([&] { return Jobs(L"Virtual").empty(); }, 10s));
}

// A job large enough to be handed over to the print service as its data
// file (which the service flushes before it confirms the job) is written back
// while it is spooled, whether it comes from a file (ktprint) or in blocks
// (the spooler's socket), so that the service's flush finds it on its way to
// the disk.
TEST_F(SpoolerTest, AJobToBeHandedOverIsWrittenBackWhileItIsSpooled) {
  AddPrinterOn(L"Virtual", kPipePrefix + L"Virtual");
  {
    OpenedPrinter p(L"Virtual");
    ASSERT_EQ(sp::SetPrinterCommand(p.get(), sp::PRINTER_CONTROL_PAUSE), 0u);
  }
  constexpr std::size_t kBlock = 1 << 20;
  const std::string data(sp::kHandOverMinimum + 3 * kBlock, 'h');
  WriteFileBytes(root_.File("in.bin"), data);
  for (bool from_file : {true, false}) {
    SCOPED_TRACE(from_file ? "from a file" : "in blocks");
    OpenedPrinter p(L"Virtual");
    sp::DocInfo1 doc;
    win::DWORD job = 0;
    ASSERT_EQ(sp::StartDocPrinter(p.get(), doc, &job), 0u);
    if (from_file) {
      platform::FileHandle in(open(root_.File("in.bin").c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(sp::WritePrinterFromFile(p.get(), in.get(), nullptr), 0u);
    } else {
      for (std::size_t at = 0; at < data.size(); at += kBlock) {
        ASSERT_EQ(sp::WritePrinter(p.get(), data.data() + at, kBlock, nullptr), 0u);
      }
    }
    auto waiting = BytesNotYetWrittenBack(sp::JobDataPath(job), sp::kHandOverMinimum);
    if (!waiting) GTEST_SKIP() << "the file system does not report its extents";
    EXPECT_EQ(*waiting, 0u);
    ASSERT_EQ(sp::EndDocPrinter(p.get()), 0u);
    EXPECT_EQ(std::filesystem::file_size(sp::JobDataPath(job)), data.size());
  }
}

// Waits until the despooler that holds the root now has ended: killed at a
// step armed through its environment (KESTRUNE_SPOOLER_KILL_AT).
void WaitForTheDespoolersEnd() {
  pid_t despooler = 0;
  ASSERT_TRUE(WaitFor([&] { return (despooler = sp::DespoolerNamed()) > 0; }, 10s));
  ASSERT_TRUE(WaitFor([&] { return kill(despooler, 0) != 0; }, 20s)) << "the despooler was not killed";
}

// Starts ktspoold again and waits until it serves its socket, which it does
// once it has taken back what the one before left.
void RestartTheSpooler() {
  (void)sp::StartSpooler();
  ASSERT_TRUE(SpoolerServes()) << "ktspoold never served its socket";
}

// A despooler killed between a sent job's end and the removal of its data
// leaves the data without a job; the next one removes it at its start, with
// every other data file that no job names and nobody holds. A document an
// administrator is spooling meanwhile keeps its data, and so does a file
// whose writer holds it before its job is committed; files of other names
// are not the spooler's.
TEST_F(SpoolerTest, DataThatNoJobNamesIsRemovedWhenTheNextDespoolerStarts) {
  AddPrinterOn(L"Out", L"nul");
  AddPrinterOn(L"Held", L"nul");
  PausePrinter(L"Held");
  OpenedPrinter writing(L"Held");
  sp::DocInfo1 doc;
  doc.document_name = L"being written";
  win::DWORD spooling = 0;
  ASSERT_EQ(sp::StartDocPrinter(writing.get(), doc, &spooling), 0u);
  const std::string part = RandomBytes(100000, 7);
  ASSERT_EQ(sp::WritePrinter(writing.get(), part.data(), part.size(), nullptr), 0u);

  win::DWORD sent = 0;
  {
    ScopedEnvironment seam("KESTRUNE_SPOOLER_KILL_AT", "data-removal");
    sent = PrintBytes(L"Out", "sent, then killed");
    WaitForTheDespoolersEnd();
  }
  EXPECT_TRUE(Jobs(L"Out").empty()) << "the sent job's end was not recorded";
  ASSERT_TRUE(platform::IsFile(sp::JobDataPath(sent))) << "the despooler was killed elsewhere";

  // A writer that died inside its transaction left one; one that lives
  // holds its new file until its job is committed.
  WriteFileBytes(sp::JobDataPath(9998), "left by a dead writer");
  WriteFileBytes(sp::JobDataPath(9999), "held by its writer");
  platform::FileHandle held(open(sp::JobDataPath(9999).c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(sp::LockJobData(held.get()));
  const std::vector<std::string> others = {"notes.txt", "0012.spl", "12.spl.part", "x.spl"};
  for (const std::string& name : others) WriteFileBytes(sp::JobDataFolder() + "/" + name, "other");

  RestartTheSpooler();
  EXPECT_FALSE(platform::IsFile(sp::JobDataPath(sent)));
  EXPECT_FALSE(platform::IsFile(sp::JobDataPath(9998)));
  EXPECT_TRUE(platform::IsFile(sp::JobDataPath(9999)));
  for (const std::string& name : others) EXPECT_TRUE(platform::IsFile(sp::JobDataFolder() + "/" + name)) << name;
  EXPECT_EQ(std::filesystem::file_size(sp::JobDataPath(spooling)), part.size());
  ASSERT_EQ(sp::WritePrinter(writing.get(), part.data(), part.size(), nullptr), 0u);
  ASSERT_EQ(sp::EndDocPrinter(writing.get()), 0u);
  const std::vector<sp::JobInfo2> jobs = Jobs(L"Held");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].size64, 2 * part.size());
}

// A port that is a file takes the job's data by one rename. A despooler
// killed after that, before it recorded the job's end, leaves the job
// printing without data: the next one ends it as printed, once, with a
// line in the log, and sends nothing again.
TEST_F(SpoolerTest, AFilePortJobWhoseDataReachedThePortIsEndedOnceAfterTheDespoolersDeath) {
  const std::string output = root_.File("out.prn");
  AddPrinterOn(L"File", platform::FromUtf8(output));
  const std::string data = RandomBytes(300000, 8);
  win::DWORD job = 0;
  {
    ScopedEnvironment seam("KESTRUNE_SPOOLER_KILL_AT", "job-end");
    job = PrintBytes(L"File", data);
    WaitForTheDespoolersEnd();
  }
  ASSERT_EQ(Jobs(L"File").size(), 1u) << "the job's end was recorded";
  ASSERT_FALSE(platform::IsFile(sp::JobDataPath(job)));
  struct stat written {};
  ASSERT_EQ(stat(output.c_str(), &written), 0);

  RestartTheSpooler();
  EXPECT_TRUE(WaitFor([] { return Jobs(L"File").empty(); }, 10s)) << "the job stays";
  struct stat now {};
  ASSERT_EQ(stat(output.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, written.st_ino) << "the output was written again";
  EXPECT_TRUE(ReadFileBytes(output) == data);
  ExpectLoggedOnce(root_.File("ktlog.txt"),
                   "Job " + std::to_string(job) + " had been sent to its port " + output +
                       ", which took its data file, before its end was recorded.");
}

// A job whose data file is gone, and that no despooler took for a port that
// is a file path, never went anywhere: it fails with a line that says its
// data is missing, whatever its port, and waits for an administrator without
// holding its printer's other jobs. So does a job whose earlier send to such
// a port failed with its data in place.
TEST_F(SpoolerTest, AJobWhoseDataFileWasRemovedFailsWithALineThatSaysSo) {
  struct Case {
    const wchar_t* printer;
    std::string port;
    bool failed_before;  // its port failed it once, with its data in place
  };
  const Case cases[] = {
      {L"File", root_.File("file.prn"), false},
      {L"Failed", root_.File("no such folder/failed.prn"), true},
      {L"Pipe", ToUtf8(kPipePrefix) + "Unserved", false},
  };
  std::vector<std::string> lines;
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.printer));
    AddPrinterOn(c.printer, platform::FromUtf8(c.port));
    if (!c.failed_before) PausePrinter(c.printer);
    const win::DWORD job = PrintBytes(c.printer, "never sent");
    if (c.failed_before) {
      ASSERT_TRUE(WaitFor([&] {
        const auto jobs = Jobs(c.printer);
        return jobs.size() == 1 && (jobs[0].status & sp::JOB_STATUS_ERROR) != 0;
      }, 10s));
    }
    ASSERT_EQ(unlink(sp::JobDataPath(job).c_str()), 0);
    if (!c.failed_before) {
      OpenedPrinter p(c.printer);
      ASSERT_EQ(sp::SetPrinterCommand(p.get(), sp::PRINTER_CONTROL_RESUME), 0u);
    }
    ASSERT_TRUE(WaitFor([&] {
      const auto jobs = Jobs(c.printer);
      return jobs.size() == 1 && jobs[0].status_text == L"The job's data file is missing";
    }, 10s)) << ReadFileBytes(root_.File("ktlog.txt"));
    EXPECT_NE(Jobs(c.printer)[0].status & sp::JOB_STATUS_ERROR, 0u);
    lines.push_back("Job " + std::to_string(job) + " cannot be printed: its data file " +
                    sp::JobDataPath(job) + " is missing.");
    ExpectLoggedOnce(root_.File("ktlog.txt"), lines.back());
    EXPECT_FALSE(platform::IsFile(c.port));
  }
  // The printer's next job goes out; the failed one stays, and is not
  // tried again meanwhile.
  PrintBytes(L"File", "sent");
  EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(root_.File("file.prn")) == "sent"; }, 10s));
  EXPECT_TRUE(WaitFor([&] { return Jobs(L"File").size() == 1; }, 10s));
  for (const std::string& line : lines) ExpectLoggedOnce(root_.File("ktlog.txt"), line);
}

TEST_F(SpoolerTest, JobCutOffByADeadDespoolerGoesOutAgain) {
  std::wstring port = kPipePrefix + L"Again";
  AddPrinterOn(L"Again", port);
  std::unique_ptr<platform::PipeServer> server;
  ASSERT_EQ(ServePipePort(port, &server), 0u);
  std::string data = RandomBytes(8 * 1024 * 1024, 3);
  PrintBytes(L"Again", data);
  ASSERT_EQ(server->Connect(), 0u);
  pid_t despooler = std::atoi(ReadFileBytes(root_.File("run/spooler.lock")).c_str());
  ASSERT_GT(despooler, 0);
  ASSERT_EQ(kill(despooler, SIGKILL), 0);
  ASSERT_TRUE(WaitFor([&] { return kill(despooler, 0) != 0; }, 10s));
  server->Disconnect();
  ASSERT_EQ(Jobs(L"Again").size(), 1u);
  // The next job starts a despooler, which sends the cut-off job first.
  PrintBytes(L"Again", "second");
  for (const std::string& expected : {data, std::string("second")}) {
    ASSERT_EQ(server->Connect(), 0u);
    std::string received = ReceiveAll(*server);
    EXPECT_TRUE(received == expected) << received.size();
    Confirm(*server, received.size());
    server->Disconnect();
  }
  EXPECT_TRUE(WaitFor([&] { return Jobs(L"Again").empty(); }, 10s));
}

// Only a confirmation of the job's exact size lets the job leave: any other
// end of the connection leaves it queued in error, to go out again.
TEST_F(SpoolerTest, JobLeavesOnlyWhenTheReceiverConfirmsItsSize) {
  std::wstring port = kPipePrefix + L"Confirmed";
  AddPrinterOn(L"Confirmed", port);
  std::unique_ptr<platform::PipeServer> server;
  ASSERT_EQ(ServePipePort(port, &server), 0u);
  const std::string data = RandomBytes(300000, 5);
  PrintBytes(L"Confirmed", data);
  struct Answer {
    const char* what;
    std::string frame;
    const wchar_t* status_text;
  };
  auto frame = [](sp::Verdict verdict, std::uint64_t size) {
    sp::ConfirmationFrame f = sp::EncodeConfirmation(verdict, size);
    return std::string(f.begin(), f.end());
  };
  const Answer refused[] = {
      {"closed without a word", "", L"The port did not confirm the job"},
      {"a short frame", frame(sp::Verdict::kTaken, data.size()).substr(0, 10),
       L"The port did not confirm the job"},
      {"another size", frame(sp::Verdict::kTaken, data.size() - 1),
       L"The port confirmed 299999 of 300000 bytes"},
      {"a frame of another kind", "KTJC\x01\x07" + std::string(10, '\0'),
       L"The port did not confirm the job"},
  };
  for (const Answer& answer : refused) {
    ASSERT_EQ(server->Connect(), 0u) << answer.what;
    EXPECT_TRUE(ReceiveAll(*server) == data) << answer.what;
    std::size_t written = 0;
    if (!answer.frame.empty())
      (void)server->connection()->Write(answer.frame.data(), answer.frame.size(), &written);
    server->Disconnect();
    ASSERT_TRUE(WaitFor([&] {
      auto jobs = Jobs(L"Confirmed");
      return jobs.size() == 1 && (jobs[0].status & sp::JOB_STATUS_ERROR) != 0;
    }, 10s)) << answer.what;
    EXPECT_EQ(Jobs(L"Confirmed")[0].status_text, answer.status_text) << answer.what;
  }
  ASSERT_EQ(server->Connect(), 0u);
  EXPECT_TRUE(ReceiveAll(*server) == data);
  Confirm(*server, data.size());
  server->Disconnect();
  EXPECT_TRUE(WaitFor([&] { return Jobs(L"Confirmed").empty(); }, 10s));
}

// The print service keeps a job's connection until the job's actions have run;
// the despooler lets the job go as soon as the confirmation is complete.
TEST_F(SpoolerTest, AConfirmedJobLeavesWhileTheReceiverStillHoldsTheConnection) {
  std::wstring port = kPipePrefix + L"Held";
  AddPrinterOn(L"Held", port);
  std::unique_ptr<platform::PipeServer> server;
  ASSERT_EQ(ServePipePort(port, &server), 0u);
  const std::string data = RandomBytes(5000, 6);
  PrintBytes(L"Held", data);
  ASSERT_EQ(server->Connect(), 0u);
  EXPECT_TRUE(ReceiveAll(*server) == data);
  Confirm(*server, data.size());
  EXPECT_TRUE(WaitFor([&] { return Jobs(L"Held").empty(); }, 10s));
  server->Disconnect();
}

TEST_F(SpoolerTest, UnreachablePipeLeavesTheJobInErrorUntilItIsServed) {
  std::wstring port = kPipePrefix + L"Later";
  AddPrinterOn(L"Later", port);
  PrintBytes(L"Later", "hello");
  ASSERT_TRUE(WaitFor([&] {
    auto jobs = Jobs(L"Later");
    return jobs.size() == 1 && (jobs[0].status & sp::JOB_STATUS_ERROR);
  }, 10s));
  EXPECT_FALSE(Jobs(L"Later")[0].status_text.empty());
  std::unique_ptr<platform::PipeServer> server;
  ASSERT_EQ(ServePipePort(port, &server), 0u);
  ASSERT_EQ(server->Connect(), 0u);
  char buffer[16];
  std::size_t count = 0;
  ASSERT_TRUE(server->connection()->Read(buffer, sizeof buffer, &count));
  EXPECT_EQ(std::string(buffer, count), "hello");
  Confirm(*server, count);
  server->Disconnect();
  EXPECT_TRUE(WaitFor([&] { return Jobs(L"Later").empty(); }, 10s));
}

TEST_F(SpoolerTest, PortWithoutDeviceHoldsTheJobUntilThePrinterMoves) {
  AddPrinterOn(L"Device", L"LPT1:");
  AddPrinterOn(L"Null", L"nul");
  PrintBytes(L"Null", "discarded");
  PrintBytes(L"Device", "kept");
  ASSERT_TRUE(WaitFor([&] {
    auto jobs = Jobs(L"Device");
    return jobs.size() == 1 && (jobs[0].status & sp::JOB_STATUS_ERROR);
  }, 10s));
  EXPECT_EQ(Jobs(L"Device")[0].status_text, L"The port has no device");
  EXPECT_TRUE(WaitFor([&] { return Jobs(L"Null").empty(); }, 10s));
  std::string out = root_.File("moved.prn");
  ASSERT_EQ(sp::AddPortEx(platform::FromUtf8(out), sp::kLocalPortMonitor), 0u);
  OpenedPrinter p(L"Device");
  sp::PrinterInfo2 info;
  ASSERT_EQ(sp::GetPrinter(p.get(), &info), 0u);
  info.port_name = platform::FromUtf8(out);
  ASSERT_EQ(sp::SetPrinter(p.get(), info), 0u);
  EXPECT_TRUE(WaitFor([&] { return Jobs(L"Device").empty(); }, 10s));
  EXPECT_EQ(ReadFileBytes(out), "kept");
}

TEST_F(SpoolerTest, PurgeAndDeletionWithJobs) {
  AddPrinterOn(L"P", L"nul");
  PrintBytes(L"P", "a", L"a", true);
  PrintBytes(L"P", "b", L"b", true);
  OpenedPrinter p(L"P");
  sp::PrinterInfo2 info;
  ASSERT_EQ(sp::GetPrinter(p.get(), &info), 0u);
  EXPECT_EQ(info.jobs, 2u);
  ASSERT_EQ(sp::SetPrinterCommand(p.get(), sp::PRINTER_CONTROL_PURGE), 0u);
  ASSERT_EQ(sp::GetPrinter(p.get(), &info), 0u);
  EXPECT_EQ(info.jobs, 0u);

  // A printer with a job waits for it before it goes.
  win::DWORD job = PrintBytes(L"P", "c", L"c", true);
  ASSERT_EQ(sp::DeletePrinter(p.get()), 0u);
  ASSERT_EQ(sp::GetPrinter(p.get(), &info), 0u);
  EXPECT_TRUE(info.status & sp::PRINTER_STATUS_PENDING_DELETION);
  sp::DocInfo1 doc;
  win::DWORD refused = 0;
  EXPECT_EQ(sp::StartDocPrinter(p.get(), doc, &refused), win::ERROR_PRINTER_DELETED);
  ASSERT_EQ(sp::SetJobCommand(p.get(), job, sp::JOB_CONTROL_DELETE), 0u);
  sp::PrinterHandle gone = nullptr;
  EXPECT_EQ(sp::OpenPrinter(L"P", &gone), win::ERROR_INVALID_PRINTER_NAME);
}

TEST_F(SpoolerTest, JobOfADeadSpoolingProcessCanBeDeleted) {
  AddPrinterOn(L"P", L"nul");
  // The client blocks reading a FIFO that nobody closes, mid-document.
  std::string fifo = root_.File("input.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int writer = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "part", 4), 4);
  std::string program = BinDir() + "/ktprint";
  char* argv[] = {program.data(), const_cast<char*>("print"), const_cast<char*>("P"), fifo.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  ASSERT_TRUE(WaitFor([] {
    auto jobs = Jobs(L"P");
    return jobs.size() == 1 && (jobs[0].status & sp::JOB_STATUS_SPOOLING);
  }, 10s));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(writer);
  OpenedPrinter p(L"P");
  ASSERT_EQ(sp::SetPrinterCommand(p.get(), sp::PRINTER_CONTROL_PURGE), 0u);
  EXPECT_TRUE(Jobs(L"P").empty());
}

// ktprint in the middle of a document: it reads a FIFO that nobody closes.
class SpoolingWriter {
 public:
  SpoolingWriter(const std::string& fifo, const std::wstring& printer) : fifo_(fifo) {
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    feed_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(write(feed_, "part", 4), 4);
    std::string program = BinDir() + "/ktprint";
    std::string name = ToUtf8(printer);
    char* argv[] = {program.data(), const_cast<char*>("print"), name.data(), fifo_.data(), nullptr};
    std::vector<sp::JobInfo2> before = Jobs(printer);
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ), 0);
    EXPECT_TRUE(WaitFor([&] {
      std::vector<sp::JobInfo2> jobs = Jobs(printer);
      if (jobs.size() != before.size() + 1) return false;
      job_ = jobs.back().job_id;
      return (jobs.back().status & sp::JOB_STATUS_SPOOLING) != 0;
    }, 10s));
  }
  ~SpoolingWriter() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(feed_);
  }

  win::DWORD job() const { return job_; }

  // Kills the writer and leaves it a zombie, unreaped: its process id still
  // answers kill(pid, 0), as a dead process's does until it is reaped, and
  // as a reused one's would.
  void KillLeavingAZombie() {
    ASSERT_EQ(kill(pid_, SIGKILL), 0);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT), 0);
    ASSERT_EQ(kill(pid_, 0), 0);
  }

 private:
  std::string fifo_;
  int feed_ = -1;
  pid_t pid_ = 0;
  win::DWORD job_ = 0;
};

bool HasJob(const std::wstring& printer, win::DWORD job_id) {
  for (const sp::JobInfo2& job : Jobs(printer)) {
    if (job.job_id == job_id) return true;
  }
  return false;
}

// A job whose writer died mid-document never ends: it goes, with its
// partial data, wherever it is seen (a cancel, a starting ktspoold, a
// running one), however soon after the death; a living writer's job stays.
TEST_F(SpoolerTest, AJobWhoseWriterDiedGoesWhereverItIsSeen) {
  AddPrinterOn(L"P", L"nul");
  SpoolingWriter cancelled(root_.File("a.fifo"), L"P");
  SpoolingWriter at_start(root_.File("b.fifo"), L"P");
  SpoolingWriter while_running(root_.File("c.fifo"), L"P");
  OpenedPrinter p(L"P");

  cancelled.KillLeavingAZombie();
  EXPECT_EQ(sp::SetJobCommand(p.get(), cancelled.job(), sp::JOB_CONTROL_DELETE), 0u);
  EXPECT_FALSE(HasJob(L"P", cancelled.job()));
  EXPECT_FALSE(platform::IsFile(sp::JobDataPath(cancelled.job())));

  at_start.KillLeavingAZombie();
  (void)sp::StartSpooler();
  ASSERT_TRUE(SpoolerServes()) << "ktspoold never served its socket";
  EXPECT_FALSE(HasJob(L"P", at_start.job()));
  EXPECT_TRUE(HasJob(L"P", while_running.job())) << "a living writer's job was taken";

  while_running.KillLeavingAZombie();
  EXPECT_TRUE(WaitFor([&] { return !HasJob(L"P", while_running.job()); }, 10s));
}

TEST_F(SpoolerTest, LegacyMonitorGoesWithItsPorts) {
  ASSERT_EQ(sp::AddMonitor(L"Kestrune 3"), 0u);
  EXPECT_EQ(sp::AddMonitor(L"Kestrune 3"), win::ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
  ASSERT_EQ(sp::AddPortEx(L"OLD1", L"Kestrune 3"), 0u);
  std::vector<sp::PortInfo2> ports;
  ASSERT_EQ(sp::EnumPorts(&ports), 0u);
  EXPECT_EQ(ports.back().port_name, L"OLD1");
  EXPECT_EQ(ports.back().monitor_name, L"Kestrune 3");
  AddPrinterOn(L"Old", L"OLD1");
  EXPECT_EQ(sp::DeleteMonitor(L"Kestrune 3"), win::ERROR_BUSY);
  {
    OpenedPrinter p(L"Old");
    ASSERT_EQ(sp::DeletePrinter(p.get()), 0u);
  }
  ASSERT_EQ(sp::DeleteMonitor(L"Kestrune 3"), 0u);
  EXPECT_EQ(sp::DeleteMonitor(L"Kestrune 3"), win::ERROR_UNKNOWN_PRINT_MONITOR);
  ASSERT_EQ(sp::EnumPorts(&ports), 0u);
  EXPECT_NE(ports.back().port_name, L"OLD1");
}

}  // namespace
}  // namespace kttest

namespace kttest {
namespace {

// A job whose data the disk cannot take is reported as the full disk and
// leaves nothing behind: the data file is /dev/full here.
TEST_F(SpoolerTest, AFullDiskFailsThePrintWith112AndLeavesNoJob) {
  AddPrinterOn(L"Full", L"nul");
  OpenedPrinter printer(L"Full");
  // Paused, so the first job stays to tell the next job's number.
  ASSERT_EQ(sp::SetPrinterCommand(printer.get(), sp::PRINTER_CONTROL_PAUSE), 0u);
  const win::DWORD first = PrintBytes(L"Full", "first");
  ASSERT_GT(first, 0u);
  ASSERT_EQ(symlink("/dev/full", sp::JobDataPath(first + 1).c_str()), 0);
  const std::string input = root_.File("input");
  WriteFileBytes(input, std::string(100000, 'x'));
  int code = -1;
  std::string output = RunTool("ktprint print Full '" + input + "'", &code);
  EXPECT_NE(code, 0);
  EXPECT_NE(output.find("error 112"), std::string::npos) << output;
  auto jobs = Jobs(L"Full");
  ASSERT_EQ(jobs.size(), 1u) << "the failed job stayed";
  EXPECT_EQ(jobs[0].job_id, first);
  struct stat info_link;
  EXPECT_NE(lstat(sp::JobDataPath(first + 1).c_str(), &info_link), 0) << "its data file stayed";
}

// A state root on a tiny file system: a job larger than the room left fails
// with 112, nothing stays "spooling", and once the disk is full the store's
// own writes say 112 too.
TEST(SpoolerDiskFullTest, TinyFileSystemReports112AndLeavesNothingSpooling) {
  SmallDiskRoot tiny("3m");
  if (!tiny.mounted()) GTEST_SKIP() << "a small file system cannot be mounted here (needs root)";
  AddPrinterOn(L"Tiny", L"nul");
  {
    OpenedPrinter printer(L"Tiny");
    ASSERT_EQ(sp::SetPrinterCommand(printer.get(), sp::PRINTER_CONTROL_PAUSE), 0u);
  }
  const std::string input = tiny.Outside("input");
  WriteFileBytes(input, RandomBytes(4u << 20));
  int code = -1;
  std::string output = RunTool("ktprint print Tiny '" + input + "'", &code);
  EXPECT_NE(code, 0);
  EXPECT_NE(output.find("error 112"), std::string::npos) << output;
  EXPECT_TRUE(Jobs(L"Tiny").empty());
  // Fill what is left; the next print fails for the disk, not the registry.
  tiny.Fill();
  WriteFileBytes(input, "small");
  output = RunTool("ktprint print Tiny '" + input + "'", &code);
  EXPECT_NE(code, 0);
  EXPECT_NE(output.find("error 112"), std::string::npos) << output;
  for (const auto& job : Jobs(L"Tiny")) {
    EXPECT_EQ(job.status & sp::JOB_STATUS_SPOOLING, 0u) << "job " << job.job_id << " stuck spooling";
  }
  // The registry store's writes fail for the full disk as well.
  platform::registry::Key key;
  win::DWORD error =
      platform::registry::Key::Create(platform::registry::Hive::LocalMachine, L"SOFTWARE\\Fill", &key);
  const std::vector<std::uint8_t> chunk(256 * 1024, 7);
  for (int i = 0; i < 64 && error == 0; ++i) error = key.SetBinary(L"v" + std::to_wstring(i), chunk);
  EXPECT_EQ(error, win::ERROR_DISK_FULL);
}

// The disk fills while a job is sent, so the transaction that ends it once
// it is confirmed fails: the despooler keeps the job and ends it once space
// is back, and the printer goes on with its next job. The job went out once.
TEST(SpoolerDiskFullTest, ASentJobWhoseEndCannotBeRecordedIsEndedOnceSpaceIsBack) {
  // Room for spooling (beyond its reserve) until the disk is filled.
  SmallDiskRoot disk("80m");
  if (!disk.mounted()) GTEST_SKIP() << "a small file system cannot be mounted here (needs root)";
  const std::wstring port = kPipePrefix + L"Sent";
  AddPrinterOn(L"Sent", port);
  std::unique_ptr<platform::PipeServer> server;
  ASSERT_EQ(ServePipePort(port, &server), 0u);
  PrintBytes(L"Sent", "first");
  ASSERT_EQ(server->Connect(), 0u);
  EXPECT_EQ(ReceiveAll(*server), "first");
  disk.Fill();
  Confirm(*server, 5);
  // The despooler has read the confirmation once it lets the connection go.
  ASSERT_TRUE(WaitFor([&] { return server->connection()->PeerClosed(); }, 10s));
  server->Disconnect();
  EXPECT_FALSE(WaitFor([] { return Jobs(L"Sent").empty(); }, 2s)) << "the end was recorded on a full disk";
  disk.Empty();
  EXPECT_TRUE(WaitFor([] { return Jobs(L"Sent").empty(); }, 10s)) << "the sent job stays printing";
  PrintBytes(L"Sent", "second");
  ASSERT_EQ(server->Connect(), 0u);
  EXPECT_EQ(ReceiveAll(*server), "second") << "the printer's next job did not come, or the first came again";
  Confirm(*server, 6);
  server->Disconnect();
  EXPECT_TRUE(WaitFor([] { return Jobs(L"Sent").empty(); }, 10s));
}

}  // namespace
}  // namespace kttest

namespace kttest {
namespace {

// A client waits for a busy socket (its queue of connections waiting to be
// taken is full) on its own clock, ten seconds at most: each attempt may
// spend the time left waiting for room in the kernel, or come back before
// (a signal).
TEST(SpoolerClientTest, ABusySocketIsWaitedForTenSecondsAtMost) {
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    std::vector<win::DWORD> answers;  // the attempts' answers in turn; busy after the last
    milliseconds spent;               // what a busy attempt spends of its time at most
    win::DWORD expected;
    int attempts;
    milliseconds waited;
  };
  const Case cases[] = {
      {"busy throughout, each wait whole", {}, milliseconds(3600000), win::ERROR_PIPE_BUSY, 1,
       milliseconds(10000)},
      {"busy throughout, waits cut short", {}, milliseconds(3000), win::ERROR_PIPE_BUSY, 4,
       milliseconds(10000)},
      {"room after two waits", {win::ERROR_PIPE_BUSY, win::ERROR_PIPE_BUSY, 0}, milliseconds(2000), 0,
       3, milliseconds(4000)},
      {"nobody serves the socket", {win::ERROR_FILE_NOT_FOUND}, milliseconds(2000),
       win::ERROR_FILE_NOT_FOUND, 1, milliseconds(0)},
  };
  for (const Case& c : cases) {
    const std::chrono::steady_clock::time_point start{std::chrono::hours(1)};
    std::chrono::steady_clock::time_point now = start;
    int attempts = 0;
    const win::DWORD error = sp::remote::WhileBusy(
        [&](milliseconds left) {
          const win::DWORD answer = static_cast<std::size_t>(attempts) < c.answers.size()
                                        ? c.answers[attempts]
                                        : win::ERROR_PIPE_BUSY;
          ++attempts;
          if (answer == win::ERROR_PIPE_BUSY) now += std::min(left, c.spent);
          return answer;
        },
        [&] { return now; });
    EXPECT_EQ(error, c.expected) << c.what;
    EXPECT_EQ(attempts, c.attempts) << c.what;
    EXPECT_EQ(now - start, c.waited) << c.what;
  }
}

}  // namespace
}  // namespace kttest

namespace kttest {
namespace {

// Another process beside the test: a stranger, or an older ktspoold, which
// held the despooler's lock by flock alone and then wrote its process id.
// A byte on its pipe makes it let go of its lock; the pipe's end ends it.
class OtherProcess {
 public:
  explicit OtherProcess(bool holds_old_lock) {
    int ready[2];
    EXPECT_EQ(pipe2(ready, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(control_, O_CLOEXEC), 0);
    const std::string path = sp::DespoolerLockPath();
    pid_ = fork();
    if (pid_ == 0) {
      // Only calls that are safe after a fork of a process with threads.
      const int lock = holds_old_lock ? open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
      if (holds_old_lock) {
        if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) _exit(1);
        char digits[16];
        int at = sizeof digits;
        digits[--at] = '\n';
        for (pid_t pid = getpid(); pid > 0; pid /= 10) digits[--at] = static_cast<char>('0' + pid % 10);
        if (ftruncate(lock, 0) != 0 || write(lock, digits + at, sizeof digits - at) < 0) _exit(1);
      }
      char byte = 1;
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      while (read(control_[0], &byte, 1) == 1) {
        flock(lock, LOCK_UN);
        if (write(ready[1], &byte, 1) != 1) _exit(1);
      }
      _exit(0);
    }
    close(ready[1]);
    ready_ = ready[0];
    char byte;
    EXPECT_EQ(read(ready_, &byte, 1), 1) << "the other process did not start";
  }
  ~OtherProcess() {
    close(control_[1]);
    close(control_[0]);
    close(ready_);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  pid_t pid() const { return pid_; }
  // Lets go of its lock; returns once it has.
  void LetGo() {
    char byte = 1;
    ASSERT_EQ(write(control_[1], &byte, 1), 1);
    ASSERT_EQ(read(ready_, &byte, 1), 1);
  }

 private:
  pid_t pid_ = -1;
  int control_[2] = {-1, -1};
  int ready_ = -1;
};

class DespoolerLockTest : public RootTest {
 protected:
  void SetUp() override {
    ASSERT_NE(sp::Db(), nullptr);
    // The lock file, as the first despooler of the root makes it.
    sp::DespoolerLock made;
  }

  // Makes the lock file name the process.
  static void Name(pid_t pid) {
    platform::FileHandle lock(open(sp::DespoolerLockPath().c_str(), O_WRONLY | O_CLOEXEC));
    const std::string text = std::to_string(pid) + "\n";
    ASSERT_TRUE(lock.valid());
    ASSERT_EQ(ftruncate(lock.get(), 0), 0);
    ASSERT_EQ(write(lock.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
};

// A new despooler holds its flock an instant before it writes its process
// id: meanwhile the file names its predecessor, which has ended, and whose
// number may be a stranger's by now. The look counts the despooler as
// running, and no watch follows the stranger.
TEST_F(DespoolerLockTest, AStrangerNamedBeforeTheNewHolderWroteItsIdIsNotWatched) {
  OtherProcess stranger(false);
  platform::FileHandle candidate(open(sp::DespoolerLockPath().c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(flock(candidate.get(), LOCK_EX | LOCK_NB), 0);
  Name(stranger.pid());
  EXPECT_TRUE(sp::DespoolerRunning());
  EXPECT_EQ(sp::WatchDespooler(), nullptr);
}

// An older ktspoold, which takes and tests only the flock, still runs after
// an upgrade: it is seen as running, followed by the watch, and no
// despooler of this version starts beside it.
TEST_F(DespoolerLockTest, AnOlderKtspooldHoldingTheFlockAloneIsSeenAndWatched) {
  OtherProcess older(true);
  EXPECT_TRUE(sp::DespoolerRunning());
  EXPECT_TRUE(sp::StartSpooler());
  sp::DespoolerLock lock;
  EXPECT_FALSE(lock.Take());
  std::unique_ptr<platform::ProcessWatch> watch = sp::WatchDespooler();
  ASSERT_NE(watch, nullptr);
  EXPECT_FALSE(watch->TryClaim());
  older.LetGo();
  EXPECT_FALSE(sp::DespoolerRunning());
  EXPECT_EQ(sp::WatchDespooler(), nullptr);
  kill(older.pid(), SIGKILL);
  platform::Waitable* end[] = {watch.get()};
  EXPECT_EQ(platform::WaitForAny(end, 30000), platform::WAIT_OBJECT_0) << "the watch missed the end";
}

// The watch's seam: the holder changes after the watched process's pidfd is
// open. The watch is kept only when the process it follows still holds the
// lock afterwards.
TEST_F(DespoolerLockTest, AWatchIsKeptOnlyWhenItsProcessStillHoldsTheLockAfterItOpened) {
  OtherProcess older(true);
  sp::DespoolerLock lock;
  EXPECT_EQ(sp::WatchDespooler([&] {
    older.LetGo();
    ASSERT_TRUE(lock.Take());
  }), nullptr);
  // This process holds the lock, by both locks, and is named in the file.
  std::unique_ptr<platform::ProcessWatch> watch = sp::WatchDespooler();
  ASSERT_NE(watch, nullptr);
  EXPECT_FALSE(watch->TryClaim());
  EXPECT_EQ(sp::DespoolerNamed(), getpid());
  EXPECT_EQ(sp::WatchDespooler([&] { lock.Release(); }), nullptr);
  EXPECT_FALSE(sp::DespoolerRunning());
}

// Looking takes no lock, so a despooler that starts is never turned away by
// somebody who only looked.
TEST_F(DespoolerLockTest, ALookNeverTurnsAStartingDespoolerAway) {
  std::atomic<bool> looking{true};
  std::thread looker([&] {
    while (looking) sp::DespoolerRunning();
  });
  int refused = 0;
  for (int i = 0; i < 500; ++i) {
    sp::DespoolerLock lock;
    if (!lock.Take()) ++refused;
  }
  looking = false;
  looker.join();
  EXPECT_EQ(refused, 0);
}

}  // namespace
}  // namespace kttest
