#include "common/actions/distiller.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "common/exception.h"
#include "common/log.h"
#include "distill/gsdistiller.h"
#include "tests/outputactions/action_test_support.h"
#include "tests/support/local_account.h"
#include "tests/support/temp_root.h"

namespace {

constexpr const char kPostScript[] =
    "%!PS-Adobe-3.0\n/Helvetica findfont 20 scalefont setfont\n72 700 moveto (Distilled) show\nshowpage\n";

namespace fs = std::filesystem;

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class DistillerTest : public kttest::ActionTest {
 protected:
  void TearDown() override {
    Distiller::SetBridgeForTesting("");
    Distiller::SetSecondForTesting(std::chrono::milliseconds(1000));
    for (const char* name : {"FAKE_BRIDGE_ARGS", "FAKE_BRIDGE_PID", "FAKE_BRIDGE_LOG", "FAKE_BRIDGE_PDF_MS",
                             "FAKE_BRIDGE_SLEEP_MS", "FAKE_BRIDGE_EXIT", "FAKE_BRIDGE_WORK", "FAKE_BRIDGE_SWAP",
                             "FAKE_BRIDGE_SWAP_TO", "FAKE_BRIDGE_AS"}) {
      unsetenv(name);
    }
  }

  // The fake bridge, with time running fast.
  void UseFakeBridge() {
    Distiller::SetBridgeForTesting(kttest::BinDir() + "/kt_fake_bridge");
    Distiller::SetSecondForTesting(std::chrono::milliseconds(20));
  }

  Distiller Action(const std::string& path) {
    Distiller action;
    action.SetPath(platform::FromUtf8(path));
    return action;
  }

  // Runs the action; returns the log and the failure text (empty on success).
  std::pair<std::string, std::wstring> Run(Distiller& action, Ijob* job) {
    kttest::LogCapture log;
    std::wstring failure;
    try {
      action.Run(job, false);
    } catch (const Exception& e) {
      failure = e.Message();
    }
    return {log.Text(), failure};
  }
};

TEST_F(DistillerTest, PostScriptBecomesAPdfThroughGhostscript) {
  if (GhostscriptPath().empty()) GTEST_SKIP() << "Ghostscript is not installed";
  auto job = NewJob(kPostScript, L"Invoice 7");
  SetJobLong(job.Get(), &Ijob::put_SerialNumber, 42);
  Distiller action = Action(root_.File("archive/?SN?-?DN?.pdf"));
  action.SetSettings(L"C:\\Settings\\Smallest File.joboptions");
  auto [log, failure] = Run(action, job.Get());
  EXPECT_EQ(failure, L"");
  EXPECT_NE(log.find("The Distiller action is deprecated and will be removed in the next major version of Kestrune."),
            std::string::npos);
  EXPECT_NE(log.find("Distiller, creating PDF file."), std::string::npos);
  const std::string pdf = kttest::ReadFileBytes(root_.File("archive/42-Invoice 7.pdf"));
  ASSERT_GT(pdf.size(), 100u);
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_NE(pdf.find("%%EOF", pdf.size() - 32), std::string::npos);
  EXPECT_FALSE(Exists(root_.File("archive/42-Invoice 7.LOG"))) << "the log goes after success";
}

TEST_F(DistillerTest, NotPostScriptFailsWithTheDistillersLogInTheServiceLog) {
  if (GhostscriptPath().empty()) GTEST_SKIP() << "Ghostscript is not installed";
  auto job = NewJob("%!PS\nno_such_operator\n");
  Distiller action = Action(root_.File("out/bad.pdf"));
  auto [log, failure] = Run(action, job.Get());
  EXPECT_EQ(failure, L"Unable to create PDF file, see .LOG file for details (distilleraction-154)");
  EXPECT_NE(log.find("[Error]Distiller log file created, log content follows:"), std::string::npos);
  EXPECT_NE(log.find("[Error]>> "), std::string::npos);
  EXPECT_NE(log.find("undefined"), std::string::npos);
  EXPECT_FALSE(Exists(root_.File("out/bad.pdf")));
  EXPECT_TRUE(Exists(root_.File("out/bad.LOG"))) << "kept for the administrator";
}

TEST_F(DistillerTest, ExitCodesBecomeTheirMessages) {
  UseFakeBridge();
  struct Case {
    int code;
    const wchar_t* message;
  } cases[] = {
      {1, L"Incorrect command line parameters to distill.exe (distilleraction-135)"},
      {2, L"Unable to start Acrobat Distiller, check Distiller installed (distilleraction-138)"},
      {4, L"Unknown exception while distilling (distilleraction-144)"},
      {5, L"Failure invoking FileToPDF on Distiller, Distiller processes terminated (distilleraction-148)"},
      {6, L"Incorrect parameters to Distiller::FileToPDF (distilleraction-151)"},
      {7, L"Unable to create PDF file, see .LOG file for details (distilleraction-154)"},
      {8, L"Failed getting id's of names (distilleraction-157)"},
      {9, L"Unable to get IDispatch on Distiller (distilleraction-160)"},
      {10, L"Unable to get Distiller process id (distilleraction-163)"},
      {11, L"Timeout waiting for Distiller to close (distilleraction-166)"},
      {12, L"Unable to get Distiller process handle, Distiller process terminated (distilleraction-170)"},
  };
  setenv("FAKE_BRIDGE_LOG", "line one\r\nline two\n", 1);
  for (const Case& c : cases) {
    setenv("FAKE_BRIDGE_EXIT", std::to_string(c.code).c_str(), 1);
    auto job = NewJob();
    Distiller action = Action(root_.File("codes/out.pdf"));
    auto [log, failure] = Run(action, job.Get());
    EXPECT_EQ(failure, c.message);
    EXPECT_NE(log.find("[Error]Distiller log file created, log content follows:\n"), std::string::npos) << c.code;
    EXPECT_NE(log.find("[Error]>> line one\n"), std::string::npos) << c.code;
    EXPECT_NE(log.find("[Error]>> line two\n"), std::string::npos) << c.code;
  }
}

TEST_F(DistillerTest, SuccessWithoutAPdfFails) {
  UseFakeBridge();
  auto job = NewJob();
  Distiller action = Action(root_.File("none/out"));  // no extension: no log
  const auto start = std::chrono::steady_clock::now();
  auto [log, failure] = Run(action, job.Get());
  EXPECT_EQ(failure, L"Error creating PDF: " + platform::FromUtf8(root_.File("none/out")));
  EXPECT_EQ(log.find("Distiller log file created"), std::string::npos);
  // Timeout 300 rounds of the test's 20 ms second.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300 * 20));
}

TEST_F(DistillerTest, BridgeOutlivingTheTimeoutStillSucceedsWhenThePdfComes) {
  UseFakeBridge();
  // The PDF must come inside the second wait, which is as long as the first:
  // seconds of 200 ms leave it nearly two seconds, however late the bridge
  // starts on a loaded machine.
  Distiller::SetSecondForTesting(std::chrono::milliseconds(200));
  setenv("FAKE_BRIDGE_PDF_MS", "2200", 1);     // after the 2 s bridge wait
  setenv("FAKE_BRIDGE_SLEEP_MS", "60000", 1);  // and then never ends
  const std::string pid_file = root_.File("bridge.pid");
  setenv("FAKE_BRIDGE_PID", pid_file.c_str(), 1);
  auto job = NewJob();
  Distiller action = Action(root_.File("late/out.pdf"));
  action.SetTimeout(0);  // raised to 10 (rounds of 200 ms here)
  auto [log, failure] = Run(action, job.Get());
  EXPECT_EQ(failure, L"");
  EXPECT_NE(log.find("[Error]Timeout creating PDF file"), std::string::npos);
  EXPECT_EQ(action.Timeout(), 10);
  // The bridge was stopped with its group.
  const pid_t bridge = std::atoi(kttest::ReadFileBytes(pid_file).c_str());
  ASSERT_GT(bridge, 0);
  EXPECT_TRUE(kill(bridge, 0) != 0 || kttest::ReadFileBytes("/proc/" + std::to_string(bridge) + "/stat").find(") Z") != std::string::npos);
}

TEST_F(DistillerTest, BridgeOutlivingBothWaitsFails) {
  UseFakeBridge();
  setenv("FAKE_BRIDGE_SLEEP_MS", "60000", 1);
  auto job = NewJob();
  Distiller action = Action(root_.File("slow/out.pdf"));
  action.SetTimeout(5);
  auto [log, failure] = Run(action, job.Get());
  EXPECT_EQ(failure, L"Error creating PDF: " + platform::FromUtf8(root_.File("slow/out.pdf")));
  EXPECT_NE(log.find("[Error]Timeout creating PDF file"), std::string::npos);
}

TEST_F(DistillerTest, ArgumentsAndTheOutputPathRule) {
  UseFakeBridge();
  const std::string args_file = root_.File("args.txt");
  setenv("FAKE_BRIDGE_ARGS", args_file.c_str(), 1);
  setenv("FAKE_BRIDGE_PDF_MS", "0", 1);
  // A document name cannot climb out of the configured folder.
  auto job = NewJob("ps", L"../../etc/passwd");
  Distiller action = Action(root_.File("safe/?DN?.pdf"));
  action.SetSettings(L"C:\\Program Files\\Settings\\Standard.joboptions");
  auto [log, failure] = Run(action, job.Get());
  EXPECT_EQ(failure, L"");
  const std::string args = kttest::ReadFileBytes(args_file);
  const std::string spool = platform::ToUtf8(JobText(job.Get(), &Ijob::get_PrintFilePath));
  const std::string output = args.substr(spool.size() + 1, args.find('\n', spool.size() + 1) - spool.size() - 1);
  EXPECT_EQ(args.substr(0, spool.size() + 1), spool + "\n");
  EXPECT_EQ(output.substr(0, output.rfind('/')), root_.File("safe")) << output;
  EXPECT_EQ(output.find("/../"), std::string::npos) << output;
  EXPECT_EQ(args.substr(args.size() - 9), "Standard\n");
}

TEST_F(DistillerTest, ExistingOutputIsReportedAndReplaced) {
  UseFakeBridge();
  setenv("FAKE_BRIDGE_PDF_MS", "0", 1);
  const std::string output = root_.File("old/out.pdf");
  auto job = NewJob();
  Distiller action = Action(output);
  ASSERT_EQ(system(("mkdir -p " + root_.File("old")).c_str()), 0);
  kttest::WriteFileBytes(output, "old content");
  auto [log, failure] = Run(action, job.Get());
  EXPECT_EQ(failure, L"");
  EXPECT_NE(log.find("[Error]File exists, overwriting: " + output), std::string::npos);
  EXPECT_EQ(kttest::ReadFileBytes(output), "%PDF-1.4 fake\n");
}

TEST_F(DistillerTest, AnOldPdfThatCannotBeReplacedIsNoNewPdf) {
  UseFakeBridge();
  setenv("FAKE_BRIDGE_PDF_MS", "0", 1);
  const std::string output = root_.File("stuck/out.pdf");
  ASSERT_EQ(mkdir(root_.File("stuck").c_str(), 0755), 0);
  kttest::WriteFileBytes(output, "old content");
  kttest::ImmutableFile stuck(output);
  if (!stuck.ok()) GTEST_SKIP() << "cannot make a file immutable here";
  auto job = NewJob();
  Distiller action = Action(output);
  action.SetTimeout(10);
  auto [log, failure] = Run(action, job.Get());
  EXPECT_NE(log.find("[Error]File exists, overwriting: " + output), std::string::npos);
  EXPECT_EQ(failure, L"Error creating PDF: " + platform::FromUtf8(output));
}

// The whole chain with the real bridge: a test server registered under the
// distiller's ProgID answers as each case wants.
TEST_F(DistillerTest, RealBridgeWithATestServerReachesItsExitCodes) {
  ASSERT_TRUE(win::SUCCEEDED(platform::com::RegisterServer(kttest::BinDir() + "/libkt_test_distiller.so")));
  struct Case {
    const char* mode;
    const wchar_t* failure;
  } cases[] = {
      {"answer=1", L""},
      {"answer=0", L"Incorrect parameters to Distiller::FileToPDF (distilleraction-151)"},
      {"answer=-1", L"Unable to create PDF file, see .LOG file for details (distilleraction-154)"},
      {"invoke-fails", L"Failure invoking FileToPDF on Distiller, Distiller processes terminated (distilleraction-148)"},
      {"no-member", L"Failed getting id's of names (distilleraction-157)"},
      {"no-pid", L"Unable to get Distiller process id (distilleraction-163)"},
      {"pid=gone",
       L"Unable to get Distiller process handle, Distiller process terminated (distilleraction-170)"},
  };
  for (const Case& c : cases) {
    setenv("TEST_DISTILLER_MODE", c.mode, 1);
    auto job = NewJob("%!PS\n");
    Distiller action = Action(root_.File(std::string("chain/") + c.mode + ".pdf"));
    auto [log, failure] = Run(action, job.Get());
    EXPECT_EQ(failure, c.failure) << c.mode;
  }
  unsetenv("TEST_DISTILLER_MODE");
  EXPECT_EQ(kttest::ReadFileBytes(root_.File("chain/answer=1.pdf")), "%PDF-1.4 test\n");
}

// The bridge's temporary files go under a TMPDIR the test can look into.
class DistillerLeftoversTest : public DistillerTest {
 protected:
  void SetUp() override {
    DistillerTest::SetUp();
    tmp_ = root_.File("tmp");
    fs::create_directory(tmp_);
    tmpdir_setting_.emplace("TMPDIR", tmp_);
  }

  std::string tmp_;
  std::optional<kttest::ScopedEnvironment> tmpdir_setting_;
};

// A bridge leaves a work folder behind (as one killed midway does), yet
// nothing stays under TMPDIR, however the bridge ended.
TEST_F(DistillerLeftoversTest, TheBridgesWorkFolderGoesHoweverItEnds) {
  UseFakeBridge();
  // Seconds long enough for the bridge to make its folder before it is
  // stopped, on a loaded machine too.
  Distiller::SetSecondForTesting(std::chrono::milliseconds(200));
  struct Case {
    const char* name;
    const char* variable;
    const char* value;
    bool fails;
  } cases[] = {{"the bridge ends with the PDF", "FAKE_BRIDGE_PDF_MS", "0", false},
               {"the bridge fails", "FAKE_BRIDGE_EXIT", "7", true},
               {"the bridge is stopped at the time-out", "FAKE_BRIDGE_SLEEP_MS", "60000", true}};
  const std::string record = root_.File("work.txt");
  setenv("FAKE_BRIDGE_WORK", record.c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv(c.variable, c.value, 1);
    fs::remove(record);
    auto job = NewJob();
    Distiller action = Action(root_.File("left/out.pdf"));
    action.SetTimeout(10);
    auto [log, failure] = Run(action, job.Get());
    EXPECT_EQ(failure.empty(), !c.fails) << platform::ToUtf8(failure);
    const std::string work = kttest::ReadFileBytes(record);
    ASSERT_NE(work, "") << "the bridge made no work folder";
    EXPECT_FALSE(Exists(work));
    EXPECT_TRUE(fs::is_empty(tmp_));
    unsetenv(c.variable);
  }
}

TEST_F(DistillerLeftoversTest, GhostscriptStoppedAtTheTimeOutLeavesNothing) {
  if (GhostscriptPath().empty()) GTEST_SKIP() << "Ghostscript is not installed";
  Distiller::SetSecondForTesting(std::chrono::milliseconds(200));
  auto job = NewJob("%!PS\n{} loop\n");
  Distiller action = Action(root_.File("loop/out.pdf"));
  action.SetTimeout(10);
  auto run = std::async(std::launch::async, [&] { return Run(action, job.Get()); });
  // The bridge's own work folder, inside the one the action gave it.
  bool seen = false;
  while (run.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    for (const auto& given : fs::directory_iterator(tmp_)) {
      std::error_code ignored;
      for (const auto& work : fs::directory_iterator(given.path(), ignored)) {
        seen = seen || work.path().filename().string().rfind("kestrune-distill-", 0) == 0;
      }
    }
  }
  auto [log, failure] = run.get();
  EXPECT_NE(log.find("[Error]Timeout creating PDF file"), std::string::npos);
  EXPECT_EQ(failure, L"Error creating PDF: " + platform::FromUtf8(root_.File("loop/out.pdf")));
  EXPECT_TRUE(seen) << "the bridge never got to converting";
  EXPECT_TRUE(fs::is_empty(tmp_));
}

// An output folder every account may write, and an ordinary account that
// plants links there to steer what the service, as root, reads and removes.
class DistillerPlantedTest : public DistillerTest {
 protected:
  void SetUp() override {
    DistillerTest::SetUp();
    if (std::string why = kttest::AccountsSkipReason(); !why.empty()) GTEST_SKIP() << why;
    account_ = std::make_unique<kttest::LocalAccount>("ktdst");
    if (!account_->made()) GTEST_SKIP() << "useradd could not create a local account";
    ASSERT_EQ(chmod(root_.Path().c_str(), 0711), 0);
    drop_ = root_.File("drop");
    ASSERT_EQ(mkdir(drop_.c_str(), 0777), 0);
    ASSERT_EQ(chmod(drop_.c_str(), 01777), 0);
    // A root-only folder with files of the names the action reads and
    // removes beside an output "out.pdf".
    private_ = root_.File("private");
    ASSERT_EQ(mkdir(private_.c_str(), 0700), 0);
    for (const char* name : {"out.pdf", "out.LOG", "out.pdf.part"}) {
      kttest::WriteFileBytes(private_ + "/" + name, "root only");
    }
    UseFakeBridge();
  }

  int Plant(const std::function<int()>& plant) { return account_->RunFunction(plant); }

  // Has the fake bridge swap drop/sub, the account's own folder, for a link
  // to the root-only folder once it has done its part.
  void SwapSubWhileTheBridgeRuns() {
    const std::string sub = drop_ + "/sub";
    ASSERT_EQ(Plant([&] { return mkdir(sub.c_str(), 0777) == 0 && chmod(sub.c_str(), 0777) == 0 ? 0 : 1; }), 0);
    setenv("FAKE_BRIDGE_SWAP", sub.c_str(), 1);
    setenv("FAKE_BRIDGE_SWAP_TO", private_.c_str(), 1);
    setenv("FAKE_BRIDGE_AS", (std::to_string(account_->uid()) + ":" + std::to_string(account_->gid())).c_str(), 1);
  }

  void ExpectPrivateUntouched(const std::string& log) {
    for (const char* name : {"out.pdf", "out.LOG", "out.pdf.part"}) {
      EXPECT_EQ(kttest::ReadFileBytes(private_ + "/" + name), "root only") << name;
    }
    EXPECT_EQ(log.find("root only"), std::string::npos) << "a root-only file reached the log";
  }

  std::unique_ptr<kttest::LocalAccount> account_;
  std::string drop_, private_;
};

// A link or a FIFO at the log's name is not read: the log copied is the
// one the bridge wrote, which then replaces what was planted. The link
// would copy a root-only file into the service's log, the FIFO would hold
// the action.
TEST_F(DistillerPlantedTest, TheLogIsNotReadThroughALinkOrFromAFifo) {
  const std::string secret = root_.File("secret");
  kttest::WriteFileBytes(secret, "root only");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string log_path = drop_ + "/out.LOG";
  struct Case {
    const char* name;
    std::function<int()> plant;
  } cases[] = {{"a link", [&] { return symlink(secret.c_str(), log_path.c_str()); }},
               {"a FIFO", [&] { return mkfifo(log_path.c_str(), 0666); }}};
  setenv("FAKE_BRIDGE_EXIT", "7", 1);
  setenv("FAKE_BRIDGE_LOG", "the bridge's own line\n", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Plant(c.plant), 0);
    auto job = NewJob();
    Distiller action = Action(drop_ + "/out.pdf");
    auto run = std::async(std::launch::async, [&] { return Run(action, job.Get()); });
    if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the action hangs on what was planted";
      // A writer that comes and goes lets the reader through to the end.
      const int writer = open(log_path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
      run.wait();
    }
    auto [log, failure] = run.get();
    EXPECT_EQ(failure, L"Unable to create PDF file, see .LOG file for details (distilleraction-154)");
    EXPECT_NE(log.find("[Error]>> the bridge's own line\n"), std::string::npos);
    EXPECT_EQ(log.find("root only"), std::string::npos);
    EXPECT_EQ(kttest::ReadFileBytes(log_path), "the bridge's own line\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log_path)));
    EXPECT_EQ(kttest::ReadFileBytes(secret), "root only");
    fs::remove(log_path);
  }
}

// A job's PostScript may make the distiller's log as long as it likes: the
// service log gets its first 200 lines within the first 64 KiB, lines cut at
// 1024 bytes, and a line saying how much was left out.
TEST_F(DistillerTest, ALongLogIsCopiedBounded) {
  UseFakeBridge();
  const std::string long_line(3000, 'x');
  std::string text = "first\r\n" + long_line + "\n";
  while (text.size() < 100000) text += "filler line\n";
  setenv("FAKE_BRIDGE_LOG", text.c_str(), 1);
  setenv("FAKE_BRIDGE_EXIT", "7", 1);
  auto job = NewJob();
  Distiller action = Action(root_.File("long/out.pdf"));
  auto [log, failure] = Run(action, job.Get());
  EXPECT_EQ(failure, L"Unable to create PDF file, see .LOG file for details (distilleraction-154)");
  EXPECT_NE(log.find("[Error]>> first\n"), std::string::npos);
  EXPECT_NE(log.find("[Error]>> " + long_line.substr(0, 1024) + "\n"), std::string::npos);
  EXPECT_EQ(log.find(long_line.substr(0, 1025)), std::string::npos);
  EXPECT_NE(log.find("[Error]>> filler line\n"), std::string::npos);
  // Copied: "first", the long line and 198 filler lines, which end at byte
  // 5384; of the 65536 bytes read, 5013 more lines (the last one cut).
  constexpr std::size_t kUsed = 7 + 3001 + 198 * 12;
  EXPECT_NE(log.find("[Error]The rest of the Distiller log file is left out: at least 5013 lines, " +
                     std::to_string(text.size() - kUsed) + " bytes after the first " + std::to_string(kUsed) +
                     "\n"),
            std::string::npos)
      << log.substr(log.size() - 300);
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = log.find("[Error]>> ", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 200u);
  // The log beside the output is whole.
  EXPECT_EQ(kttest::ReadFileBytes(root_.File("long/out.LOG")), text);
}

// A log of line ends gives no more lines than the bound and one line for
// the rest: its empty lines are skipped, and what is left out is counted.
TEST_F(DistillerTest, ALogOfLineEndsStaysWithinTheBound) {
  UseFakeBridge();
  setenv("FAKE_BRIDGE_EXIT", "7", 1);
  std::string lines_among_ends;
  while (lines_among_ends.size() < 90000) lines_among_ends += "x\n\n";
  const struct {
    const char* what;
    std::string text;
    std::size_t copied;
    std::string left_out;  // empty: no such line
  } cases[] = {
      {"64 KiB of LFs", std::string(65536, '\n'), 0, ""},
      {"more than 64 KiB of LFs", std::string(100000, '\n'), 0, "34464 bytes after the first 65536"},
      {"CR LFs", [] {
         std::string t;
         while (t.size() < 80000) t += "\r\n";
         return t;
       }(), 0, "14464 bytes after the first 65536"},
      // The 200th line ends at byte 599; the 65536 bytes read hold 21846
      // lines that are not empty.
      {"lines among empty ones", lines_among_ends, 200,
       "at least 21646 lines, 89401 bytes after the first 599"},
      {"CRs on their own: one line, cut", std::string(65536, '\r'), 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("FAKE_BRIDGE_LOG", c.text.c_str(), 1);
    auto job = NewJob();
    Distiller action = Action(root_.File("ends/out.pdf"));
    auto [log, failure] = Run(action, job.Get());
    EXPECT_EQ(failure, L"Unable to create PDF file, see .LOG file for details (distilleraction-154)");
    const std::string rest = "[Error]The rest of the Distiller log file is left out: ";
    std::size_t copied = 0, left_out = 0, all = 0;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line); ++all) {
      copied += line.find("[Error]>> ") != std::string::npos ? 1 : 0;
      if (const std::size_t at = line.find(rest); at != std::string::npos) {
        ++left_out;
        EXPECT_EQ(line.substr(at + rest.size()), c.left_out);
      }
    }
    EXPECT_EQ(copied, c.copied);
    EXPECT_EQ(left_out, c.left_out.empty() ? 0u : 1u);
    EXPECT_LE(all, c.copied + 5) << "the action's own lines, the copied ones and what was left out";
  }
}

// The distiller's log is the job's text: a line it forges with a CR, a
// terminal's escape sequences and the other controls reach the service log
// escaped.
TEST_F(DistillerTest, TheDistillersLogReachesTheServiceLogAsText) {
  UseFakeBridge();
  setenv("FAKE_BRIDGE_EXIT", "7", 1);
  setenv("FAKE_BRIDGE_LOG",
         "line one\rFAKE 2026/12/14 03:20 65563 Starting Kestrune service.\n"
         "\x1b]0;title\x07\x1b[31mRED\r\n"
         "\xc2\x85\xc2\x9b\x7f\xe2\x80\xa8\xe2\x80\xae|\n",
         1);
  auto job = NewJob();
  Distiller action = Action(root_.File("text/out.pdf"));
  auto [log, failure] = Run(action, job.Get());
  const std::string file = kttest::ReadFileBytes(platform::ToUtf8(Log::FilePath()));
  for (const std::string* shown : {&std::as_const(log), &file}) {
    EXPECT_NE(shown->find("[Error]>> line one\\x0DFAKE 2026/12/14 03:20 65563 Starting Kestrune service.\n"),
              std::string::npos);
    EXPECT_NE(shown->find("[Error]>> \\x1B]0;title\\x07\\x1B[31mRED\n"), std::string::npos);
    EXPECT_NE(shown->find("[Error]>> \\u0085\\u009B\\x7F\\u2028\\u202E|\n"), std::string::npos);
    EXPECT_EQ(shown->find_first_of("\r\x1b\x07\x7f"), std::string::npos);
  }
}

// The output's folder is swapped for a link to a root-only folder while the
// bridge runs: what the action then checks, reads and removes stays in the
// folder it found, whichever way the bridge ends.
TEST_F(DistillerPlantedTest, AFolderSwappedForALinkWhileTheBridgeRunsIsNotFollowed) {
  const std::wstring output = platform::FromUtf8(drop_ + "/sub/out.pdf");
  struct Case {
    const char* name;
    const char* variable;
    const char* value;
    std::wstring failure;
  } cases[] = {
      // The PDF check would find the root-only out.pdf.
      {"the bridge ends without a PDF", "FAKE_BRIDGE_EXIT", "0", L"Error creating PDF: " + output},
      // The log would be named over the root-only out.LOG.
      {"the bridge fails", "FAKE_BRIDGE_EXIT", "7",
       L"Unable to create PDF file, see .LOG file for details (distilleraction-154)"},
      // The waits would look into the root-only folder.
      {"the bridge outlives the waits", "FAKE_BRIDGE_SLEEP_MS", "60000", L"Error creating PDF: " + output},
  };
  // Seconds long enough for the bridge to end as each case says before the
  // action stops waiting for it, also on a busy machine.
  Distiller::SetSecondForTesting(std::chrono::milliseconds(200));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SwapSubWhileTheBridgeRuns();
    setenv(c.variable, c.value, 1);
    auto job = NewJob();
    // The account's own folder in the drop folder is entered for its job.
    SetJobText(job.Get(), &Ijob::put_UserName, platform::FromUtf8(account_->name()));
    Distiller action = Action(drop_ + "/sub/out.pdf");
    action.SetTimeout(10);
    auto [log, failure] = Run(action, job.Get());
    EXPECT_EQ(failure, c.failure);
    EXPECT_TRUE(fs::is_symlink(drop_ + "/sub")) << "the account could not swap the folder";
    ExpectPrivateUntouched(log);
    unsetenv(c.variable);
    fs::remove(drop_ + "/sub");
    fs::remove_all(drop_ + "/sub.away");
  }
}

// A linked folder planted before the action: the output that seems to be
// there is no file of the drop folder's, and is neither reported nor removed.
TEST_F(DistillerPlantedTest, AnOutputBehindAPlantedFolderLinkIsNotRemoved) {
  const std::string sub = drop_ + "/sub";
  ASSERT_EQ(Plant([&] { return symlink(private_.c_str(), sub.c_str()); }), 0);
  auto job = NewJob();
  Distiller action = Action(sub + "/out.pdf");
  action.SetTimeout(10);
  auto [log, failure] = Run(action, job.Get());
  EXPECT_EQ(failure, L"Error creating PDF: " + platform::FromUtf8(sub + "/out.pdf"));
  EXPECT_EQ(log.find("File exists, overwriting"), std::string::npos);
  ExpectPrivateUntouched(log);
}

TEST_F(DistillerTest, PersistsAsDistill) {
  Distiller action;
  EXPECT_STREQ(action.GetClassTag().Name(), "Distill");
  EXPECT_EQ(action.GetName(), L"Distiller");
  EXPECT_EQ(action.Path(), platform::FromUtf8(root_.File("archive/?SN?.PDF")));
  EXPECT_EQ(action.Timeout(), 300);
}

}  // namespace
