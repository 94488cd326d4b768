// Every job exactly once: the hand-over between the despooler and the print
// service when one of them dies or fails, against the real programs.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/jobinfo2wrapper.h"
#include "platform/file.h"
#include "platform/pipe.h"
#include "platform/spooler/confirmation.h"
#include "platform/spooler/handover.h"
#include "platform/spooler/remote.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/store.h"
#include "platform/text.h"
#include "tests/service/service_harness.h"
#include "tests/support/wait.h"

namespace kttest {
namespace {

namespace sp = platform::spooler;
using namespace std::chrono_literals;

class DeliveryTest : public ::testing::Test {
 protected:
  std::string Input(const std::string& name, const std::string& bytes) {
    std::string path = env_.root().File(name);
    WriteFileBytes(path, bytes);
    return path;
  }
  // The output arrived with these bytes and stays that way a while: nothing
  // more is appended by a second run.
  void ExpectOnce(const std::string& out, const std::string& bytes) {
    ASSERT_TRUE(env_.WaitForFile(out, bytes.size(), 60s)) << env_.LogText();
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(ReadFileBytes(out) == bytes) << "size " << ReadFileBytes(out).size();
  }
  void ExpectNothingLeft(const std::string& printer) {
    EXPECT_TRUE(WaitFor([&] { return env_.Jobs(printer).empty(); }, 20s)) << env_.LogText();
    EXPECT_EQ(ServiceRoot::List(env_.SpoolFolder()), std::vector<std::string>{});
    EXPECT_EQ(ServiceRoot::List(env_.QueueFolder()), std::vector<std::string>{});
  }
  ServiceRoot env_;
};

// The service cannot confirm while it is stopped; killed then, it took
// nothing, and the job goes out again to the next service.
TEST_F(DeliveryTest, AJobHandedToAStoppedServiceThatIsKilledArrivesOnceAfterTheRestart) {
  env_.AddVirtualPrinter("P");
  env_.WriteConfig({{"P", WriteFileAction(env_.Out("all.prn"), /*append=*/true)}});
  env_.StartService();
  // The service announces its start before its listeners are up.
  ASSERT_TRUE(WaitFor([] {
    platform::PipeOptions options;
    options.access = platform::PipeAccess::LocalUsers;
    std::unique_ptr<platform::PipeConnection> probe;
    return platform::PipeConnect(L"\\\\.\\pipe\\com.kestrune.port\\P", options, &probe) == 0;
  }, 20s));
  ASSERT_EQ(kill(env_.service_pid(), SIGSTOP), 0);
  const std::string bytes = Pattern(70000, 1);
  ASSERT_TRUE(env_.Print("P", Input("job", bytes), "job"));
  ASSERT_TRUE(WaitFor([&] {
    auto jobs = env_.Jobs("P");
    return jobs.size() == 1 && (jobs[0].status & sp::JOB_STATUS_PRINTING) != 0;
  }, 20s));
  env_.KillService();
  // Without a confirmation the job stays queued, in error until its retry.
  ASSERT_TRUE(WaitFor([&] {
    auto jobs = env_.Jobs("P");
    return jobs.size() == 1 && (jobs[0].status & sp::JOB_STATUS_ERROR) != 0;
  }, 20s)) << "the job left the spooler unconfirmed";
  env_.StartService();
  ExpectOnce(env_.Out("all.prn"), bytes);
  ExpectNothingLeft("P");
  EXPECT_EQ(env_.StopService(), 0);
}

// A spool file the service cannot write (here its file-size limit) leaves the
// job queued; once the limit is lifted it arrives once.
TEST_F(DeliveryTest, ASpoolWriteFailureKeepsTheJobQueuedUntilItCanBeWritten) {
  env_.AddVirtualPrinter("P");
  env_.WriteConfig({{"P", WriteFileAction(env_.Out("all.prn"), /*append=*/true)}});
  // The spooler's daemon first: started by the service, it would inherit
  // the service's limit.
  (void)sp::StartSpooler();
  env_.StartService({"/usr/bin/prlimit", "--fsize=100000"});
  const std::string bytes = Pattern(300000, 2);
  ASSERT_TRUE(env_.Print("P", Input("job", bytes), "job"));
  ASSERT_TRUE(WaitFor([&] {
    auto jobs = env_.Jobs("P");
    return jobs.size() == 1 && (jobs[0].status & sp::JOB_STATUS_ERROR) != 0;
  }, 20s)) << env_.LogText();
  EXPECT_FALSE(std::filesystem::exists(env_.Out("all.prn")));
  EXPECT_EQ(kill(env_.service_pid(), 0), 0) << "the service ended at the failed write";
  EXPECT_EQ(ServiceRoot::List(env_.SpoolFolder()), std::vector<std::string>{}) << "a partial spool file stayed";
  env_.KillService();
  env_.StartService();
  ExpectOnce(env_.Out("all.prn"), bytes);
  ExpectNothingLeft("P");
  EXPECT_EQ(env_.StopService(), 0);
}

// The despooler killed while it sends a large job: the service discards the
// piece it got, and the whole job arrives once from the next despooler.
TEST_F(DeliveryTest, ADespoolerKilledMidTransferGivesExactlyOneWholeOutput) {
  env_.AddVirtualPrinter("P");
  env_.WriteConfig({{"P", WriteFileAction(env_.Out("?DN?.prn"))}});
  env_.StartService();
  const std::string bytes = Pattern(96u << 20, 3);
  // Caught mid-transfer whatever the machine's speed: the service is held
  // while the despooler connects and fills the pipe, then the despooler is
  // held while the service takes what the pipe holds, so the spool file stays
  // short of the job. A despooler that had not sent yet gets another turn.
  const pid_t service = env_.service_pid();
  ASSERT_EQ(kill(service, SIGSTOP), 0);
  ASSERT_TRUE(env_.Print("P", Input("big", bytes), "big"));
  const auto spool_file_is_short = [&] {
    for (const auto& name : ServiceRoot::List(env_.SpoolFolder())) {
      std::error_code ec;
      auto size = std::filesystem::file_size(env_.SpoolFolder() + "/" + name, ec);
      if (!ec && size > 0 && size < bytes.size()) return true;
    }
    return false;
  };
  pid_t despooler = 0;
  bool partial = WaitFor(
      [&] {
        despooler = env_.SpoolerPid();
        if (despooler <= 0) return false;
        std::this_thread::sleep_for(200ms);
        if (kill(despooler, SIGSTOP) != 0 || kill(service, SIGCONT) != 0) return false;
        if (WaitFor(spool_file_is_short, 3s)) return true;
        kill(service, SIGSTOP);
        kill(despooler, SIGCONT);
        return false;
      },
      60s);
  if (!partial) kill(service, SIGCONT);
  ASSERT_TRUE(partial) << "the transfer was not caught midway";
  ASSERT_EQ(kill(despooler, SIGKILL), 0);
  ASSERT_TRUE(env_.WaitForLog("the incomplete job is discarded")) << env_.LogText();
  // A new despooler sends the job again from its start.
  sp::EnsureDespooler();
  const std::string out = env_.Out("big.prn");
  ASSERT_TRUE(env_.WaitForFile(out, bytes.size(), 60s)) << env_.LogText();
  EXPECT_TRUE(ReadFileBytes(out) == bytes);
  ExpectNothingLeft("P");
  EXPECT_EQ(ServiceRoot::List(env_.Out("")), std::vector<std::string>{"big.prn"});
  EXPECT_EQ(env_.StopService(), 0);
}

// Plays a despooler that did not see the confirmation: the job, still held
// by the spooler, is sent again after the service ran it.
TEST_F(DeliveryTest, AJobSentAgainIsConfirmedAgainButRunsOnce) {
  env_.AddVirtualPrinter("P");
  env_.WriteConfig({{"P", WriteFileAction(env_.Out("all.prn"), /*append=*/true)}});
  env_.StartService();
  const std::string bytes = Pattern(50000, 4);
  ASSERT_NO_FATAL_FAILURE(env_.QueuePrintingJob("P", "again", bytes));
  auto send = [&]() -> std::string {
    platform::PipeOptions options;
    options.access = platform::PipeAccess::LocalUsers;
    std::unique_ptr<platform::PipeConnection> connection;
    bool connected = WaitFor([&] {
      return platform::PipeConnect(L"\\\\.\\pipe\\com.kestrune.port\\P", options, &connection) == 0;
    }, 20s);
    if (!connected) return "no connection";
    std::size_t written = 0;
    if (!connection->Write(bytes.data(), bytes.size(), &written)) return "write failed";
    shutdown(connection->WaitDescriptor(), SHUT_WR);
    std::string frame;
    char buffer[64];
    std::size_t count = 0;
    while (connection->Read(buffer, sizeof buffer, &count)) frame.append(buffer, count);
    return frame;
  };
  auto verdict = [&](const std::string& frame) {
    sp::Verdict v{};
    std::uint64_t size = 0;
    bool ok = sp::DecodeConfirmation(reinterpret_cast<const unsigned char*>(frame.data()), frame.size(),
                                     &v, &size);
    return ok && size == bytes.size() ? static_cast<int>(v) : -1;
  };
  EXPECT_EQ(verdict(send()), static_cast<int>(sp::Verdict::kTaken));
  ExpectOnce(env_.Out("all.prn"), bytes);
  EXPECT_EQ(verdict(send()), static_cast<int>(sp::Verdict::kTakenBefore));
  ASSERT_TRUE(env_.WaitForLog("was sent again")) << env_.LogText();
  // The service remembers it across its restart too.
  EXPECT_EQ(env_.StopService(), 0);
  env_.StartService();
  EXPECT_EQ(verdict(send()), static_cast<int>(sp::Verdict::kTakenBefore));
  ExpectOnce(env_.Out("all.prn"), bytes);
  EXPECT_EQ(env_.StopService(), 0);
}

// A job that the spooler has let go by the end of its actions can never be
// sent again: its receipt would be dropped unread, so none is made. Here the
// action waits until the spooler holds no job of the printer.
TEST_F(DeliveryTest, AJobTheSpoolerHasLetGoLeavesNoReceipt) {
  env_.AddVirtualPrinter("P");
  const std::string until_let_go =
      "-c \"while " + BinDir() + "/ktprint jobs P | grep -q .; do sleep 0.05; done\"";
  env_.WriteConfig({{"P", RunProgramAction("/bin/sh", until_let_go) + WriteFileAction(env_.Out("out.prn"))}});
  env_.StartService();
  const std::string bytes = Pattern(4096, 7);
  ASSERT_TRUE(env_.Print("P", Input("in.prn", bytes), "let go"));
  ExpectOnce(env_.Out("out.prn"), bytes);
  ExpectNothingLeft("P");
  EXPECT_EQ(ServiceRoot::List(env_.root().File("receipts")), std::vector<std::string>{});
  EXPECT_EQ(env_.StopService(), 0);
}

// A large job's data file is handed to the service, not copied: the spooler's
// file becomes the spool file and, through a Write File as the last action,
// the output. A service killed right after the hand-over loses and doubles
// nothing.
TEST_F(DeliveryTest, ALargeJobHandedOverWithoutACopyIsThePrintedFileAndSurvivesAKilledService) {
  env_.AddVirtualPrinter("P");
  // The pause before the Write File holds the job in the service after the
  // hand-over, so that the kill comes before its actions have ended.
  env_.WriteConfig({{"P", RunProgramAction("/bin/sleep", "2") + WriteFileAction(env_.Out("?DN?.prn"))}});
  env_.StartService();
  sp::PrinterHandle printer = nullptr;
  sp::PrinterDefaults defaults;
  defaults.desired_access = sp::PRINTER_ALL_ACCESS;
  ASSERT_EQ(sp::OpenPrinter(L"P", &printer, defaults), 0u);
  // Paused while the job is queued, to see the spooler's data file.
  ASSERT_EQ(sp::SetPrinterCommand(printer, sp::PRINTER_CONTROL_PAUSE), 0u);
  const std::string bytes = Pattern(sp::kHandOverMinimum + 4096 + 7, 5);
  ASSERT_TRUE(env_.Print("P", Input("large", bytes), "large"));
  auto jobs = env_.Jobs("P");
  ASSERT_EQ(jobs.size(), 1u);
  struct stat data;
  ASSERT_EQ(stat(sp::JobDataPath(jobs[0].job_id).c_str(), &data), 0);
  ASSERT_EQ(sp::SetPrinterCommand(printer, sp::PRINTER_CONTROL_RESUME), 0u);
  sp::ClosePrinter(printer);

  // Handed over: the queue file names a spool file that is the same file.
  std::string spool_file;
  ASSERT_TRUE(WaitFor([&] {
    if (ServiceRoot::List(env_.QueueFolder()).empty()) return false;
    for (const auto& name : ServiceRoot::List(env_.SpoolFolder())) {
      struct stat spool;
      if (stat((env_.SpoolFolder() + "/" + name).c_str(), &spool) == 0 && spool.st_ino == data.st_ino &&
          spool.st_dev == data.st_dev) {
        spool_file = env_.SpoolFolder() + "/" + name;
        return true;
      }
    }
    return false;
  }, 20s)) << "no spool file is the spooler's data file\n" << env_.LogText();
  struct stat spool;
  ASSERT_EQ(stat(spool_file.c_str(), &spool), 0);
  EXPECT_EQ(spool.st_uid, geteuid());
  EXPECT_EQ(spool.st_gid, getegid());
  EXPECT_EQ(spool.st_mode & 07777, 0600u);
  env_.KillService();

  env_.StartService();
  const std::string out = env_.Out("large.prn");
  ExpectOnce(out, bytes);
  struct stat output;
  ASSERT_EQ(stat(out.c_str(), &output), 0);
  EXPECT_EQ(output.st_ino, data.st_ino) << "the job's bytes were copied on their way";
  ExpectNothingLeft("P");
  EXPECT_EQ(ServiceRoot::List(env_.Out("")), std::vector<std::string>{"large.prn"});
  EXPECT_EQ(env_.StopService(), 0);
}

// Spool files that no queue file names are the remains of cut-off
// receptions; the service removes them, and only them, when it starts.
TEST_F(DeliveryTest, StartRemovesOnlyUnqueuedSpoolFiles) {
  env_.AddVirtualPrinter("P");
  env_.WriteConfig({{"P", WriteFileAction(env_.Out("?DN?"))}});
  const std::string spool = env_.SpoolFolder() + "/";
  WriteFileBytes(spool + "HLY1A2B.tmp", "half a job");
  WriteFileBytes(spool + "HLY1A2B.tmp.queue", "staged");
  WriteFileBytes(spool + "{00000000-0000-0000-0000-000000000042}", "held by an Accumulate action");
  env_.StartService();
  ASSERT_TRUE(env_.WaitForLog("was not received whole")) << env_.LogText();
  // Each removal is logged as it happens, so the first line can come before
  // the second file is gone.
  const std::vector<std::string> kept{"{00000000-0000-0000-0000-000000000042}"};
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ServiceRoot::List(env_.SpoolFolder()) != kept && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(ServiceRoot::List(env_.SpoolFolder()), kept) << env_.LogText();
  EXPECT_EQ(env_.StopService(), 0);
}

// A stop reaches actions that would never end: the service ends at once, and
// the cut-off job runs again from its start at the next start.
TEST_F(DeliveryTest, AStopEndsAnEndlessScriptOrWaitAndTheJobRunsAgainLater) {
  struct Case {
    const char* what;
    std::string endless;
  };
  const Case cases[] = {
      {"script", "<Script><Language>VBScript</Language><Code>Do : Loop</Code><TestFields></TestFields></Script>"},
      {"script ignoring errors",
       "<Script><Language>VBScript</Language><Code>On Error Resume Next\nWhile True : Wend</Code>"
       "<TestFields></TestFields></Script>"},
      {"wait without a time-out",
       "<RunProgram><Program>/bin/sleep</Program><Parameters>600</Parameters><Timeout>-1</Timeout>"
       "<StdErr>false</StdErr><StdOut>false</StdOut></RunProgram>"},
  };
  env_.AddVirtualPrinter("P");
  int round = 0;
  for (const Case& c : cases) {
    ++round;
    const std::string out = env_.Out("out" + std::to_string(round));
    env_.WriteConfig({{"P", WriteFileAction(out + ".before") + c.endless + WriteFileAction(out)}});
    env_.StartService();
    const std::string bytes = Pattern(1000, round);
    ASSERT_TRUE(env_.Print("P", Input("job", bytes), "job")) << c.what;
    ASSERT_TRUE(env_.WaitForFile(out + ".before", bytes.size())) << c.what << env_.LogText();
    std::this_thread::sleep_for(200ms);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(env_.StopService(), 0) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << c.what;
    EXPECT_NE(env_.LogText().find("runs again from its start"), std::string::npos) << c.what;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.what << ": the actions after it ran";
    EXPECT_EQ(ServiceRoot::List(env_.QueueFolder()).size(), 1u) << c.what;
    EXPECT_EQ(ServiceRoot::List(env_.SpoolFolder()).size(), 1u) << c.what;
    // With actions that end, the kept job runs whole.
    std::filesystem::remove(out + ".before");
    env_.WriteConfig({{"P", WriteFileAction(out + ".before") + WriteFileAction(out)}});
    env_.StartService();
    ExpectOnce(out, bytes);
    EXPECT_TRUE(ReadFileBytes(out + ".before") == bytes) << c.what;
    ExpectNothingLeft("P");
    EXPECT_EQ(env_.StopService(), 0);
  }
}

// A job cut short by a stop a second time is set aside: endless or only
// long, it no longer holds the main loop at every start, and moving its queue
// file back runs it whole.
TEST_F(DeliveryTest, AJobCutByASecondStopIsHeldUntilItsQueueFileIsMovedBack) {
  struct Case {
    const char* what;
    std::string cut;
  };
  const Case cases[] = {
      {"endless script", "<Script><Language>VBScript</Language><Code>Do : Loop</Code><TestFields></TestFields></Script>"},
      {"long script",
       "<Script><Language>VBScript</Language><Code>For i = 1 To 2000000000 : Next</Code>"
       "<TestFields></TestFields></Script>"},
  };
  env_.AddVirtualPrinter("P");
  env_.AddVirtualPrinter("Q");
  const std::string held_folder = env_.root().File("held");
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++round;
    const std::string out = env_.Out("out" + std::to_string(round));
    const std::string other = env_.Out("other" + std::to_string(round));
    const std::vector<PortConfig> cut_short = {
        {"P", WriteFileAction(out + ".before") + c.cut + WriteFileAction(out)},
        {"Q", WriteFileAction(other)}};
    env_.WriteConfig(cut_short);
    const std::string bytes = Pattern(1000, round);
    // Two starts, each cut short by a stop while the job runs.
    for (int start = 1; start <= 2; ++start) {
      env_.StartService();
      if (start == 1) {
        ASSERT_TRUE(env_.Print("P", Input("job", bytes), "job"));
      }
      ASSERT_TRUE(env_.WaitForFile(out + ".before", bytes.size())) << env_.LogText();
      std::filesystem::remove(out + ".before");
      EXPECT_EQ(env_.StopService(), 0);
      EXPECT_EQ(ServiceRoot::List(env_.SpoolFolder()).size(), 1u);
      if (start == 1) {
        EXPECT_NE(env_.LogText().find("runs again from its start"), std::string::npos);
        const std::vector<std::string> queued = ServiceRoot::List(env_.QueueFolder());
        ASSERT_EQ(queued.size(), 1u);
        // The cut is counted with the job, so the restart knows of it.
        JobInfo2Wrapper fields(&sp::GetJob);
        const platform::FileHandle file(open((env_.QueueFolder() + "/" + queued[0]).c_str(), O_RDONLY));
        fields.Load(file);
        EXPECT_EQ(fields.Get(L"StopCuts"), L"1");
        EXPECT_EQ(fields.Get(L"Document"), L"job");
      }
    }
    const std::string log = env_.LogText();
    EXPECT_EQ(ServiceRoot::List(env_.QueueFolder()), std::vector<std::string>{});
    const std::vector<std::string> held = ServiceRoot::List(held_folder);
    ASSERT_EQ(held.size(), 1u);
    const std::string held_file = held_folder + "/" + held[0];
    EXPECT_NE(log.find("[Error]A stop has cut the job's actions short for the second time; the job is "
                       "held and does not run again by itself: " + held_file +
                       " (document \"job\", printer \"P\""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Moving " + held_file + " back into " + env_.QueueFolder() + " runs it again"),
              std::string::npos)
        << log;
    struct stat mode {};
    ASSERT_EQ(stat(held_folder.c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, 0700u) << "the held folder is the service's alone";

    // Held, the job neither runs at the next start nor blocks other jobs; its
    // data stays through the start's tidying of the spool folder.
    env_.StartService();
    ASSERT_TRUE(env_.Print("Q", Input("other", "another job"), "other"));
    ASSERT_TRUE(env_.WaitForFile(other, 11)) << env_.LogText();
    EXPECT_FALSE(std::filesystem::exists(out + ".before")) << "the held job ran";
    EXPECT_EQ(env_.StopService(), 0);
    EXPECT_EQ(ServiceRoot::List(env_.SpoolFolder()).size(), 1u);

    // Moved back, it runs whole once its actions end.
    std::filesystem::rename(held_file, env_.QueueFolder() + "/" + held[0]);
    env_.WriteConfig({{"P", WriteFileAction(out + ".before") + WriteFileAction(out)},
                      {"Q", WriteFileAction(other)}});
    env_.StartService();
    ExpectOnce(out, bytes);
    ExpectNothingLeft("P");
    EXPECT_EQ(ServiceRoot::List(held_folder), std::vector<std::string>{});
    EXPECT_EQ(env_.StopService(), 0);
  }
}

}  // namespace
}  // namespace kttest
