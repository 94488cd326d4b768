// The print service against the real programs: spooler client, despooler,
// kt3service and the job object, each test in a root of its own.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "common/actions/sealedpassword.h"
#include "common/event.h"
#include "common/jobinfo2wrapper.h"
#include "common/mutex.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/pipe.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"
#include "platform/wait.h"
#include "tests/service/service_harness.h"
#include "tests/support/local_account.h"
#include "tests/support/wait.h"

namespace kttest {
namespace {

using namespace std::chrono_literals;

// The password of the account a chain's scripts run as.
const std::wstring kChainPassword = L"Chain pa55 word";

class ServiceTest : public ::testing::Test {
 protected:
  std::string Input(const std::string& name, const std::string& bytes) {
    std::string path = env_.root().File(name);
    WriteFileBytes(path, bytes);
    return path;
  }
  ServiceRoot env_;
};

TEST_F(ServiceTest, PrintedJobArrivesByteForByteNamedByItsFields) {
  env_.AddVirtualPrinter("Archive");
  env_.WriteConfig({{"Archive", WriteFileAction(env_.Out("?DN?-?SN?-?PN?.prn"))}});
  env_.StartService();
  // Sizes around the copy buffer and the old 16 KiB reads.
  const std::size_t sizes[] = {1, 16384, 16385, (1 << 20) + 7};
  unsigned serial = 0;
  for (std::size_t size : sizes) {
    ++serial;
    const std::string bytes = Pattern(size, serial);
    const std::string doc = "doc" + std::to_string(serial);
    ASSERT_TRUE(env_.Print("Archive", Input(doc, bytes), doc));
    const std::string out = env_.Out(doc + "-" + std::to_string(serial) + "-Archive.prn");
    ASSERT_TRUE(env_.WaitForFile(out, size)) << env_.LogText();
    EXPECT_EQ(ReadFileBytes(out), bytes);
  }
  EXPECT_EQ(env_.StopService(), 0);
  // Nothing is left behind: the last action moved the spool file.
  EXPECT_EQ(ServiceRoot::List(env_.SpoolFolder()), std::vector<std::string>{});
  EXPECT_EQ(ServiceRoot::List(env_.QueueFolder()), std::vector<std::string>{});
  const std::string log = env_.LogText();
  EXPECT_NE(log.find("Writing to file://"), std::string::npos);
  EXPECT_NE(log.find("Stopping Kestrune Service."), std::string::npos);
}

// Queue files written by hand, as a listener would have left them.
void QueueJob(ServiceRoot& env, const std::string& name, const std::string& printer,
              const std::string& data, const std::map<std::wstring, std::wstring>& more = {}) {
  const std::string spool = env.SpoolFolder() + "/" + name + ".tmp";
  WriteFileBytes(spool, data);
  JobInfo2Wrapper job(&platform::spooler::GetJob);
  job.Set(L"PrinterName", platform::FromUtf8(printer));
  job.Set(L"PortName", L"\\\\.\\pipe\\com.kestrune.port\\" + platform::FromUtf8(printer));
  job.Set(L"Document", platform::FromUtf8(name));
  job.Set(L"JobID", L"77");
  job.Set(L"PrintFilePath", platform::FromUtf8(spool));
  for (const auto& [key, value] : more) job.Set(key, value);
  job.Save(platform::FromUtf8(env.QueueFolder() + "/" + name + ".q"));
}

TEST_F(ServiceTest, QueueFilesPresentAtStartAreProcessedWithoutAnotherJob) {
  env_.AddVirtualPrinter("P");
  env_.WriteConfig({{"P", WriteFileAction(env_.Out("?SN?-?DN?-?ID?"))}});
  QueueJob(env_, "left", "P", "from before");
  env_.StartService();
  // Nothing arrives to wake the service: only its scan at the start takes
  // the file. (A job printed at once may reach the folder before that scan,
  // which takes the files in the listing's order.)
  ASSERT_TRUE(env_.WaitForFile(env_.Out("1-left-77"), 11)) << env_.LogText();
  EXPECT_EQ(ReadFileBytes(env_.Out("1-left-77")), "from before");
  ASSERT_TRUE(env_.Print("P", Input("new", "printed now"), "new"));
  ASSERT_TRUE(env_.WaitForFile(env_.Out("2-new-1"), 11)) << env_.LogText();
  EXPECT_EQ(env_.StopService(), 0);
}

TEST_F(ServiceTest, QueueFileFieldsReachTheJobObject) {
  env_.AddVirtualPrinter("P");
  const std::string report =
      "JobInfo.LogMessage \"F:\" &amp; JobInfo.TotalPages &amp; \",\" &amp; JobInfo.Copies &amp; "
      "\",\" &amp; JobInfo.Color &amp; \",\" &amp; JobInfo.Duplex &amp; \",\" &amp; JobInfo.Size &amp; "
      "\",\" &amp; JobInfo.ID &amp; \",\" &amp; JobInfo.DocumentName";
  env_.WriteConfig({{"P", "<Script><Language>VBScript</Language><Code>" + report +
                              "</Code><TestFields></TestFields></Script>"}});
  struct Case {
    std::map<std::wstring, std::wstring> fields;
    std::string expected;
  };
  const Case cases[] = {
      // No pages, no copies and no size: one page, one copy, the spool file's size.
      {{{L"TotalPages", L"0"}, {L"Copies", L"0"}, {L"Color", L"1"}, {L"Duplex", L"1"}},
       "F:1,1,False,False,5,77,a"},
      {{{L"TotalPages", L"3"}, {L"Copies", L"2"}, {L"Color", L"2"}, {L"Duplex", L"3"},
        {L"Size", L"1234"}},
       "F:3,2,True,True,1234,77,b"},
      {{{L"Duplex", L"2"}, {L"Size", L"0"}}, "F:1,1,False,True,5,77,c"},
      // Number fields are 32-bit: past the largest value they saturate, so
      // a job of 2 GiB or more never turns negative.
      {{{L"Size", L"3000000000"}}, "F:1,1,False,False,2147483647,77,d"},
      {{{L"Size", L"4294967295"}}, "F:1,1,False,False,2147483647,77,e"},
      {{{L"Size", L"-5"}}, "F:1,1,False,False,-5,77,f"},
      {{{L"Size", L" 7x"}}, "F:1,1,False,False,7,77,g"},
      {{{L"Size", L""}}, "F:1,1,False,False,5,77,h"},
  };
  char name = 'a';
  for (const auto& c : cases) {
    const std::string doc(1, name++);
    QueueJob(env_, doc, "P", "12345", c.fields);
  }
  env_.StartService();
  for (const auto& c : cases) EXPECT_TRUE(env_.WaitForLog(c.expected)) << c.expected << env_.LogText();
  EXPECT_EQ(env_.StopService(), 0);
}

TEST_F(ServiceTest, StopDuringScanLeavesTheRestForTheNextStart) {
  env_.AddVirtualPrinter("P");
  // Each job takes a tenth of a second, so the stop surely comes mid-scan
  // however loaded the machine is.
  env_.WriteConfig({{"P", RunProgramAction("/bin/sleep", "0.1") + WriteFileAction(env_.Out("?DN?"))}});
  constexpr int kJobs = 30;
  for (int i = 0; i < kJobs; ++i) QueueJob(env_, "job" + std::to_string(i), "P", "x");
  env_.StartService();
  ASSERT_TRUE(env_.WaitForLog("Writing to file://")) << env_.LogText();
  EXPECT_EQ(env_.StopService(), 0);
  std::size_t done = ServiceRoot::List(env_.Out("")).size();
  EXPECT_LT(done, static_cast<std::size_t>(kJobs)) << "the stop was not seen during the scan";
  EXPECT_EQ(ServiceRoot::List(env_.QueueFolder()).size(), kJobs - done);
  env_.StartService();
  for (int i = 0; i < kJobs; ++i) {
    ASSERT_TRUE(env_.WaitForFile(env_.Out("job" + std::to_string(i)), 1)) << i;
  }
  EXPECT_EQ(env_.StopService(), 0);
  EXPECT_EQ(ServiceRoot::List(env_.QueueFolder()), std::vector<std::string>{});
}

TEST_F(ServiceTest, LoadConfigEventFollowsTheSpoolersPipePorts) {
  env_.AddVirtualPrinter("A");
  env_.WriteConfig({{"A", WriteFileAction(env_.Out("A-?DN?"))},
                    {"B", WriteFileAction(env_.Out("B-?DN?"))}});
  env_.StartService();
  env_.AddVirtualPrinter("B");
  // Set and let go, as the manager does: the service holds the event from
  // before its start line, so the signal stays for it.
  EventLoadConfig().Set();
  ASSERT_TRUE(env_.WaitForLog("Service loading new configuration"));
  ASSERT_TRUE(env_.Print("B", Input("b1", "to B"), "b1"));
  ASSERT_TRUE(env_.WaitForFile(env_.Out("B-b1"), 4)) << env_.LogText();

  env_.DeleteVirtualPrinter("B");
  EventLoadConfig().Set();
  const std::wstring pipe = L"\\\\.\\pipe\\com.kestrune.port\\B";
  platform::PipeOptions options;
  options.access = platform::PipeAccess::LocalUsers;
  std::unique_ptr<platform::PipeConnection> connection;
  win::DWORD error = win::ERROR_SUCCESS;
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (error == win::ERROR_SUCCESS && std::chrono::steady_clock::now() < end) {
    connection.reset();
    std::this_thread::sleep_for(10ms);
    error = platform::PipeConnect(pipe, options, &connection);
  }
  EXPECT_NE(error, win::ERROR_SUCCESS) << "the removed port is still served";
  // A still works.
  ASSERT_TRUE(env_.Print("A", Input("a1", "to A"), "a1"));
  ASSERT_TRUE(env_.WaitForFile(env_.Out("A-a1"), 4)) << env_.LogText();
  EXPECT_EQ(env_.StopService(), 0);
}

TEST_F(ServiceTest, APrinterAddedRightAfterTheStartIsServedOnItsReloadRequest) {
  env_.WriteConfig({{"Late", WriteFileAction(env_.Out("?DN?"))}});
  env_.StartService();
  env_.AddVirtualPrinter("Late");
  // Set and let go at once, as the manager and the installer do: the
  // service is the only holder left.
  EventLoadConfig().Set();
  ASSERT_TRUE(env_.Print("Late", Input("late", "late job"), "late"));
  ASSERT_TRUE(env_.WaitForFile(env_.Out("late"), 8)) << env_.LogText();
  EXPECT_EQ(env_.StopService(), 0);
}

TEST_F(ServiceTest, LogFeedReaderSeesTheLines) {
  env_.AddVirtualPrinter("P");
  env_.WriteConfig({{"P", WriteFileAction(env_.Out("?DN?"))}});
  env_.StartService();
  EventClientConnect client_connect;
  client_connect.Set();
  platform::PipeOptions options;
  options.type = platform::PipeType::Message;
  std::unique_ptr<platform::PipeConnection> feed;
  ASSERT_EQ(platform::PipeConnect(L"\\\\.\\pipe\\kestrunepipe", options, &feed), 0u);
  // Lines reach the reader only once the service has taken the connection
  // on the event; until then jobs go on printing, so a slow machine only
  // takes more rounds.
  std::string seen;
  const auto end = std::chrono::steady_clock::now() + 20s;
  for (int job = 0; seen.find("Writing to file://") == std::string::npos &&
                    std::chrono::steady_clock::now() < end;
       ++job) {
    const std::string name = "fed" + std::to_string(job);
    ASSERT_TRUE(env_.Print("P", Input(name, "abc"), name));
    ASSERT_TRUE(env_.WaitForFile(env_.Out(name), 3));
    platform::Waitable* objects[] = {feed.get()};
    while (platform::WaitForAny(objects, 200) == platform::WAIT_OBJECT_0) {
      char message[600];
      std::size_t count = 0;
      ASSERT_TRUE(feed->Read(message, sizeof message, &count));
      ASSERT_EQ(count, 512u);
      seen += platform::ToUtf8(platform::FromUtf16LeBytes(std::string(message, count)).c_str()) +
              "\n";
    }
  }
  EXPECT_NE(seen.find("Writing to file://"), std::string::npos) << seen;
  EXPECT_EQ(env_.StopService(), 0);
}

// Only the spooler's account may write into a job pipe: a local user who can
// reach the socket is refused, and nothing of what it sends becomes a job.
TEST_F(ServiceTest, AnotherAccountCannotWriteIntoAJobPipe) {
  if (geteuid() != 0) GTEST_SKIP() << "connecting as another account needs root";
  env_.AddVirtualPrinter("P");
  env_.WriteConfig({{"P", WriteFileAction(env_.Out("?DN?"))}});
  env_.StartService();
  constexpr uid_t kNobody = 65534;
  // A member of the groups of the root and its run folder, as the spooler's
  // group members are, so the folders let it reach the socket.
  ASSERT_EQ(chmod(env_.root().File("").c_str(), 0750), 0);
  struct stat root_folder {}, run_folder {};
  ASSERT_EQ(stat(env_.root().File("").c_str(), &root_folder), 0);
  ASSERT_EQ(stat(env_.root().File("run").c_str(), &run_folder), 0);
  const gid_t groups[] = {root_folder.st_gid, run_folder.st_gid};
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(2, groups) != 0 || setresuid(kNobody, kNobody, kNobody) != 0) _exit(2);
    platform::PipeOptions options;
    options.access = platform::PipeAccess::LocalUsers;
    std::unique_ptr<platform::PipeConnection> connection;
    // The service announces its start before its listeners are up.
    const bool connected = WaitFor([&] {
      return platform::PipeConnect(L"\\\\.\\pipe\\com.kestrune.port\\P", options,
                                   &connection) == 0;
    }, 10s);
    if (!connected) _exit(3);
    const std::string data(4096, 'x');
    std::size_t count = 0;
    (void)connection->Write(data.data(), data.size(), &count);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the other account could not reach the pipe at all";
  EXPECT_TRUE(env_.WaitForLog("from user id 65534")) << env_.LogText();
  // The printer still takes the spooler's jobs, and only those.
  ASSERT_TRUE(env_.Print("P", Input("real", "real job"), "real"));
  ASSERT_TRUE(env_.WaitForFile(env_.Out("real"), 8)) << env_.LogText();
  EXPECT_EQ(ServiceRoot::List(env_.Out("")), std::vector<std::string>{"real"});
  EXPECT_EQ(env_.StopService(), 0);
}

// An account that connects to a job pipe again and again is refused every
// time, but its refusals take one line of the log, not one each.
TEST_F(ServiceTest, RepeatedRefusedConnectionsOfOneAccountTakeOneLogLine) {
  if (std::string why = AccountsSkipReason(); !why.empty()) GTEST_SKIP() << why;
  LocalAccount account("ktref");
  if (!account.made()) GTEST_SKIP() << "useradd could not create a local account";
  env_.AddVirtualPrinter("P");
  env_.WriteConfig({{"P", WriteFileAction(env_.Out("?DN?"))}});
  env_.StartService();
  // A machine's root lets every account pass through to the sockets.
  ASSERT_EQ(chmod(env_.root().Path().c_str(), 0711), 0);
  constexpr int kConnections = 200;
  const int refused = account.RunFunction([] {
    platform::PipeOptions options;
    options.access = platform::PipeAccess::LocalUsers;
    int refused = 0;
    for (int i = 0; i < kConnections; ++i) {
      std::unique_ptr<platform::PipeConnection> connection;
      // The service announces its start before its listeners are up.
      const bool connected = WaitFor([&] {
        return platform::PipeConnect(L"\\\\.\\pipe\\com.kestrune.port\\P", options,
                                     &connection) == 0;
      }, 20s);
      if (!connected) return 255;
      const std::string data = "not a job";
      std::size_t count = 0;
      (void)connection->Write(data.data(), data.size(), &count);
      // The service closes a refused connection; waiting for that keeps the
      // next one from finding the first still there.
      char byte;
      if (!connection->Read(&byte, 1, &count) && platform::GetLastError() == win::ERROR_BROKEN_PIPE) {
        ++refused;
      }
    }
    return refused == kConnections ? 0 : 1;
  });
  ASSERT_EQ(refused, 0) << "not every connection was refused";
  // The printer still takes the spooler's jobs, and only those.
  ASSERT_TRUE(env_.Print("P", Input("real", "real job"), "real"));
  ASSERT_TRUE(env_.WaitForFile(env_.Out("real"), 8)) << env_.LogText();
  EXPECT_EQ(ServiceRoot::List(env_.Out("")), std::vector<std::string>{"real"});
  const std::string log = env_.LogText();
  EXPECT_EQ(CountOf(log, "Refused"), 1u) << log;
  EXPECT_NE(log.find("[Error]Refused a connection to \\\\.\\pipe\\com.kestrune.port\\P from user id " +
                     std::to_string(account.uid())),
            std::string::npos)
      << log;
  EXPECT_EQ(env_.StopService(), 0);
}

TEST_F(ServiceTest, JobsOfOnePrinterQueueOneAtATimeWhileOtherPrintersReceive) {
  env_.AddVirtualPrinter("Slow");
  env_.AddVirtualPrinter("Fast");
  // A slow job holds the service thread until the gate file appears, so the
  // test, not the machine's speed, decides how long it is busy.
  const std::string gate = env_.root().File("gate");
  const std::string hold = "-c \"while [ ! -e '" + gate + "' ]; do sleep 0.05; done\"";
  env_.WriteConfig({{"Slow", RunProgramAction("/bin/sh", hold) + WriteFileAction(env_.Out("?DN?"))},
                    {"Fast", WriteFileAction(env_.Out("?DN?"))}});
  env_.StartService();
  ASSERT_TRUE(env_.Print("Slow", Input("s1", "1"), "s1"));
  ASSERT_TRUE(env_.Print("Slow", Input("s2", "2"), "s2"));
  ASSERT_TRUE(env_.Print("Slow", Input("s3", "3"), "s3"));
  // While the service thread is busy with the first slow job.
  ASSERT_TRUE(env_.WaitForLog("Running external program")) << env_.LogText();
  ASSERT_TRUE(env_.Print("Fast", Input("f1", "4"), "f1"));
  // Watch the queue: never two queued jobs of "Slow" at once, but a job of
  // "Fast" queued beside one of "Slow" at some moment; the gate opens once
  // that was seen (or the wait gave up).
  int most_slow = 0;
  bool side_by_side = false;
  bool open = false;
  auto open_at = std::chrono::steady_clock::now() + 20s;
  auto end = open_at + 20s;
  while (ServiceRoot::List(env_.Out("")).size() < 4 && std::chrono::steady_clock::now() < end) {
    if (!open && (side_by_side || std::chrono::steady_clock::now() >= open_at)) {
      WriteFileBytes(gate, "");
      open = true;
    }
    int slow = 0, fast = 0;
    for (const auto& name : ServiceRoot::List(env_.QueueFolder())) {
      platform::FileHandle file = platform::OpenFile(env_.QueueFolder() + "/" + name,
                                                     win::GENERIC_READ, win::FILE_SHARE_READ,
                                                     win::OPEN_EXISTING);
      if (!file.valid()) continue;
      JobInfo2Wrapper job(&platform::spooler::GetJob);
      job.Load(file);
      if (job.Get(L"PrinterName") == L"Slow") ++slow;
      if (job.Get(L"PrinterName") == L"Fast") ++fast;
    }
    most_slow = std::max(most_slow, slow);
    side_by_side = side_by_side || (slow > 0 && fast > 0);
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(ServiceRoot::List(env_.Out("")).size(), 4u) << env_.LogText();
  EXPECT_EQ(most_slow, 1);
  EXPECT_TRUE(side_by_side);
  EXPECT_EQ(env_.StopService(), 0);
}

// The despooler's transactions go before clients' at the spooler's store,
// yet while a long queue drains a new print is not held back until it has
// drained: printed to another printer, its output is there while most of
// the queue still waits. (How long such a print takes is a benchmark's.)
TEST_F(ServiceTest, APrintGoesOutWhileALongQueueDrains) {
  namespace sp = platform::spooler;
  env_.AddVirtualPrinter("P");
  env_.AddVirtualPrinter("Other");
  env_.WriteConfig({{"P", WriteFileAction(env_.Out("?DN?"))},
                    {"Other", WriteFileAction(env_.Out("?DN?"))}});
  env_.StartService();
  constexpr int kQueued = 500;
  {
    sp::PrinterHandle printer = nullptr;
    sp::PrinterDefaults defaults;
    defaults.desired_access = sp::PRINTER_ALL_ACCESS;
    ASSERT_EQ(sp::OpenPrinter(L"P", &printer, defaults), 0u);
    ASSERT_EQ(sp::SetPrinterCommand(printer, sp::PRINTER_CONTROL_PAUSE), 0u);
    const std::string data(4096, 'q');
    for (int i = 0; i < kQueued; ++i) {
      sp::DocInfo1 doc;
      doc.document_name = L"q" + std::to_wstring(i);
      win::DWORD job = 0;
      ASSERT_EQ(sp::StartDocPrinter(printer, doc, &job), 0u);
      ASSERT_EQ(sp::WritePrinter(printer, data.data(), data.size(), nullptr), 0u);
      ASSERT_EQ(sp::EndDocPrinter(printer), 0u);
    }
    ASSERT_EQ(sp::SetPrinterCommand(printer, sp::PRINTER_CONTROL_RESUME), 0u);
    sp::ClosePrinter(printer);
  }
  ASSERT_TRUE(WaitFor([&] { return platform::IsFile(env_.Out("q0")); }, 60s)) << env_.LogText();
  ASSERT_TRUE(env_.Print("Other", Input("new", "new"), "new"));
  ASSERT_TRUE(env_.WaitForFile(env_.Out("new"), 3, 120s)) << env_.LogText();
  // Counted after the output was seen: at most as many as waited then.
  const std::size_t left = env_.Jobs("P").size();
  EXPECT_GT(left, kQueued / 2u) << "the new job went out after most of the queue";
  // A job leaves the spooler when the service has taken it, before its
  // actions ran: the last output follows the empty queue.
  EXPECT_TRUE(WaitFor([&] { return env_.Jobs("P").empty(); }, 120s));
  EXPECT_TRUE(env_.WaitForFile(env_.Out("q" + std::to_string(kQueued - 1)), 4096)) << env_.LogText();
  EXPECT_EQ(ServiceRoot::List(env_.Out("")).size(), kQueued + 1u);
  EXPECT_EQ(env_.StopService(), 0);
}

TEST_F(ServiceTest, AJobMeetingABrokenConfigurationWaitsForTheNextStart) {
  env_.AddVirtualPrinter("P");
  env_.WriteConfig({{"P", WriteFileAction(env_.Out("?DN?"))}});
  env_.StartService();
  const std::string config = env_.root().File("config.xml");
  const std::string good = ReadFileBytes(config);
  WriteFileBytes(config, "<Settings>");
  QueueJob(env_, "kept", "P", "kept data");
  // The job's run fails, then the main loop's next wait ends the service.
  auto end = std::chrono::steady_clock::now() + 20s;
  while (kill(env_.service_pid(), 0) == 0 && std::chrono::steady_clock::now() < end &&
         env_.LogText().find("The configuration cannot be loaded") == std::string::npos) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(env_.StopService(), 1) << env_.LogText();
  EXPECT_EQ(ServiceRoot::List(env_.QueueFolder()).size(), 1u) << env_.LogText();
  EXPECT_EQ(ServiceRoot::List(env_.SpoolFolder()).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(env_.Out("kept")));

  WriteFileBytes(config, good);
  env_.StartService();
  ASSERT_TRUE(env_.WaitForFile(env_.Out("kept"), 9)) << env_.LogText();
  EXPECT_EQ(env_.StopService(), 0);
}

TEST_F(ServiceTest, AConfigurationBrokenAtAReloadStopsTheServiceWithItsLine) {
  env_.AddVirtualPrinter("P");
  env_.WriteConfig({{"P", WriteFileAction(env_.Out("?DN?"))}});
  env_.StartService();
  const std::string config = env_.root().File("config.xml");
  const std::string reloading = "Service loading new configuration";
  EventLoadConfig load_config;
  // The test holds the configuration lock while it signals: once the reload
  // line is logged the service has left its wait and its reload waits for
  // the lock, so the reload, not the load before a wait, meets the broken
  // file. A service caught loading before its wait cannot log the line
  // while the lock is held; it is let go and the test tries again.
  bool broken = false;
  for (std::size_t reloads = 1; !broken && reloads <= 5; ++reloads) {
    Mutex lock(L"Global\\Kestrune Config File");
    ASSERT_EQ(lock.Wait(platform::kInfinite), platform::WAIT_OBJECT_0);
    load_config.Set();
    // Generous: a sanitized build on a loaded machine took over 3 s from
    // the signal to the line five times in a row.
    if (env_.WaitForLogCount(reloading, reloads, 15s)) {
      WriteFileBytes(config, "<Settings>");
      broken = true;
    }
    lock.Release();
    if (!broken) {
      ASSERT_TRUE(env_.WaitForLogCount(reloading, reloads)) << env_.LogText();
    }
  }
  ASSERT_TRUE(broken) << env_.LogText();
  ASSERT_TRUE(env_.WaitForLog("The configuration cannot be loaded; the service stops."))
      << env_.LogText();
  EXPECT_EQ(env_.StopService(), 1);
  // The line, then the loader's error as the service ends with it.
  const std::string log = env_.LogText();
  const std::size_t stops = log.find("[Error]The configuration cannot be loaded; the service stops.");
  EXPECT_LT(log.rfind(reloading), stops);
  EXPECT_NE(log.find("[Error]Cannot read settings file", stops), std::string::npos) << log;
}

TEST_F(ServiceTest, KilledMidJobLosesNothingAndProcessesTheJobOnceAfterRestart) {
  env_.AddVirtualPrinter("P");
  env_.WriteConfig({{"P", RunProgramAction("/bin/sleep", "1") +
                              WriteFileAction(env_.Out("all.prn"), /*append=*/true)}});
  env_.StartService();
  const std::string bytes = Pattern(100000, 9);
  ASSERT_TRUE(env_.Print("P", Input("job", bytes), "job"));
  ASSERT_TRUE(env_.WaitForLog("Running external program")) << env_.LogText();
  env_.KillService();
  EXPECT_FALSE(std::filesystem::exists(env_.Out("all.prn")));
  env_.StartService();
  ASSERT_TRUE(env_.WaitForFile(env_.Out("all.prn"), bytes.size())) << env_.LogText();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(ReadFileBytes(env_.Out("all.prn")), bytes) << "processed once";
  EXPECT_EQ(env_.StopService(), 0);
}

// Accounts that do not administer the machine cannot start ktspoold; the
// service starts it again as soon as it ends, with nobody else acting. (The
// spooler's process id is read, never probed by a lock that a starting
// ktspoold could meet.)
TEST_F(ServiceTest, TheServiceStartsTheSpoolerAgainWhenItEnds) {
  env_.StartService();
  const auto running = [](pid_t pid) { return pid > 0 && kill(pid, 0) == 0; };
  ASSERT_TRUE(WaitFor([&] { return running(env_.SpoolerPid()); }, 20s));
  for (int round = 0; round < 2; ++round) {
    const pid_t ended = env_.SpoolerPid();
    ASSERT_EQ(kill(ended, SIGKILL), 0);
    ASSERT_TRUE(WaitFor([&] {
      const pid_t now = env_.SpoolerPid();
      return now != ended && running(now);
    }, 20s)) << env_.LogText();
  }
  EXPECT_TRUE(env_.WaitForLogCount(
      "The spooler ktspoold is not running; the service starts it again.", 2))
      << env_.LogText();
  EXPECT_EQ(env_.StopService(), 0);
}

// The spooler ignores letter case in port names, so a printer may be made
// on a port the spooler holds in another case (what a deleted printer can
// leave): its jobs come through that port's pipe and run its own actions.
TEST_F(ServiceTest, APrinterOnAPortHeldInAnotherLetterCaseGetsItsJobs) {
  namespace sp = platform::spooler;
  const std::wstring prefix = L"\\\\.\\pipe\\com.kestrune.port\\";
  ASSERT_EQ(sp::AddPortEx(prefix + L"Case Orphan", sp::kLocalPortMonitor), 0u);
  env_.AddPrinterOnPort("case orphan", prefix + L"case orphan");
  env_.WriteConfig({{"case orphan", WriteFileAction(env_.Out("?DN?-?PN?"))}});
  env_.StartService();
  ASSERT_TRUE(env_.Print("case orphan", Input("job", "to the orphaned port"), "job"));
  ASSERT_TRUE(env_.WaitForFile(env_.Out("job-case orphan"), 20)) << env_.LogText();
  EXPECT_EQ(ReadFileBytes(env_.Out("job-case orphan")), "to the orphaned port");
  EXPECT_EQ(env_.LogText().find("[Error]"), std::string::npos) << env_.LogText();
  EXPECT_EQ(env_.StopService(), 0);
}

// A Reprint to the printer whose job it is would make a job that reprints
// itself again, for ever; so would a Reprint of the After list for the jobs
// of the printer it names. It is refused: the action fails with a text
// that names the loop, and the other actions still run.
TEST_F(ServiceTest, AReprintToThePrinterOfItsJobIsRefused) {
  env_.AddVirtualPrinter("Loop");
  env_.AddVirtualPrinter("Self");
  env_.WriteConfig({{"Loop", ReprintAction("Loop") + WriteFileAction(env_.Out("?PN?-?SN?"))},
                    {"Self", WriteFileAction(env_.Out("?PN?-?SN?"))}},
                   ReprintAction("Self"));
  env_.StartService();
  const std::string refused = "[Error]Reprint to %s refused: it is the printer of this job, which "
                              "would reprint every job to itself in a loop that never ends.";
  const auto refusal = [&](const std::string& printer) {
    std::string line = refused;
    return line.replace(line.find("%s"), 2, printer);
  };
  // The After list's Reprint, for the job of the printer it names.
  ASSERT_TRUE(env_.Print("Self", Input("self", "self"), "self"));
  ASSERT_TRUE(env_.WaitForFile(env_.Out("Self-1"), 4)) << env_.LogText();
  ASSERT_TRUE(env_.WaitForLog(refusal("Self"))) << env_.LogText();
  // The printer's own Reprint to itself; then the After list sends the job
  // to Self once, whose job is not sent to Self again.
  ASSERT_TRUE(env_.Print("Loop", Input("loop", "loop"), "loop"));
  ASSERT_TRUE(env_.WaitForFile(env_.Out("Self-3"), 4)) << env_.LogText();
  ASSERT_TRUE(env_.WaitForLogCount(refusal("Self"), 2)) << env_.LogText();
  EXPECT_EQ(CountOf(env_.LogText(), refusal("Loop")), 1u) << env_.LogText();
  EXPECT_EQ(CountOf(env_.LogText(), " refused: "), 3u) << env_.LogText();
  EXPECT_EQ(ServiceRoot::List(env_.Out("")), (std::vector<std::string>{"Loop-2", "Self-1", "Self-3"}));
  // A job leaves its queue once the spooler has recorded its delivery,
  // which may come after its actions have run.
  EXPECT_TRUE(WaitFor([&] { return env_.Jobs("Loop").empty() && env_.Jobs("Self").empty(); }));
  EXPECT_EQ(env_.StopService(), 0);
}

// Virtual printers that reprint to each other forward the job through at
// most 8 reprints from the job a person printed; the next is refused with a
// text that names the loop, and nothing more is printed. Each way of
// reprinting carries the count on: the Reprint action, the job object's
// RePrint in a script run as an account that prints through the spooler's
// socket, and Accumulate's release by time, whose joined job has the count
// of the jobs it holds.
struct ReprintChain {
  const char* name;
  // The actions of the printer `from` that send its job on to `to`.
  std::string (*actions)(const std::string& from, const std::string& to, const LocalAccount* account);
  bool as_account;
};

std::string ScriptReprintAs(const std::string&, const std::string& to, const LocalAccount* account) {
  return "<RunAs><Account>" + account->name() + "</Account><Domain>.</Domain><Password>" +
         platform::ToUtf8(SealedPassword::Protect(kChainPassword)) +
         "</Password><Actions><Script><Language>VBScript</Language><Code>JobInfo.RePrint "
         "JobInfo.PrintFilePath, \"" + to + "\", JobInfo.DocumentName</Code><TestFields>"
         "</TestFields></Script></Actions></RunAs>";
}

std::string AccumulateThenReprint(const std::string& from, const std::string& to, const LocalAccount*) {
  if (from != "A") return ReprintAction(to);
  return "<Accumulate><UID>{00000000-0000-0000-0000-0000000000AC}</UID>"
         "<FileSizeTriggerEnabled>false</FileSizeTriggerEnabled>"
         "<SearchTriggerEnabled>false</SearchTriggerEnabled>"
         "<TimeoutTriggerEnabled>true</TimeoutTriggerEnabled><TimeoutSeconds>1</TimeoutSeconds>"
         "<FileSize>100</FileSize><FileSizeUnit>0</FileSizeUnit><SearchTriggerText></SearchTriggerText>"
         "<SearchType>0</SearchType><Actions>" + ReprintAction(to) + "</Actions></Accumulate>";
}

const ReprintChain kReprintChains[] = {
    {"ReprintActions", [](const std::string&, const std::string& to, const LocalAccount*) { return ReprintAction(to); },
     false},
    {"JobObjectRunAsAnAccount", ScriptReprintAs, true},
    {"AccumulateReleasedByTime", AccumulateThenReprint, false},
};

void PrintTo(const ReprintChain& chain, std::ostream* out) { *out << chain.name; }

class ReprintChainTest : public ServiceTest, public ::testing::WithParamInterface<ReprintChain> {};

TEST_P(ReprintChainTest, EndsAfterEightReprints) {
  const ReprintChain& chain = GetParam();
  std::unique_ptr<LocalAccount> account;
  if (chain.as_account) {
    if (std::string why = AccountsSkipReason(); !why.empty()) GTEST_SKIP() << why;
    if (access("/etc/pam.d/kestrune", R_OK) != 0) GTEST_SKIP() << "no PAM service file /etc/pam.d/kestrune";
    LocalAccount::Options logon;
    logon.password = platform::ToUtf8(kChainPassword);
    account = std::make_unique<LocalAccount>("ktc", logon);
    if (!account->made()) GTEST_SKIP() << "useradd could not create a local account";
    // A machine's root lets every account pass through to the spooler's socket.
    ASSERT_EQ(chmod(env_.root().Path().c_str(), 0711), 0);
  }
  env_.AddVirtualPrinter("A");
  env_.AddVirtualPrinter("B");
  env_.WriteConfig(
      {{"A", WriteFileAction(env_.Out("?PN?-?SN?")) + chain.actions("A", "B", account.get())},
       {"B", WriteFileAction(env_.Out("?PN?-?SN?")) + chain.actions("B", "A", account.get())}});
  env_.StartService();
  ASSERT_TRUE(env_.Print("A", Input("ping", "ping"), "ping"));
  const std::string refusal =
      "[Error]Reprint to B refused: the job comes from 8 reprints in a row already; virtual "
      "printers that reprint to each other would loop for ever.";
  ASSERT_TRUE(env_.WaitForLog(refusal, 60s)) << env_.LogText();
  // A job leaves its queue once the spooler has recorded its delivery,
  // which may come after its actions have run.
  EXPECT_TRUE(WaitFor([&] { return env_.Jobs("A").empty() && env_.Jobs("B").empty(); }));
  std::size_t on_a = 0, on_b = 0;
  for (const std::string& name : ServiceRoot::List(env_.Out(""))) {
    ++(name.starts_with("A-") ? on_a : on_b);
    EXPECT_EQ(ReadFileBytes(env_.Out(name)), "ping") << name;
  }
  EXPECT_EQ(on_a, 5u) << env_.LogText();
  EXPECT_EQ(on_b, 4u) << env_.LogText();
  EXPECT_EQ(CountOf(env_.LogText(), refusal), 1u) << env_.LogText();
  EXPECT_EQ(env_.StopService(), 0);
}

INSTANTIATE_TEST_SUITE_P(Chains, ReprintChainTest, ::testing::ValuesIn(kReprintChains),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kttest
