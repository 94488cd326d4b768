/*
 * These tests run RunProgram against the kt_process_child program from the build's bin folder. Its
 * parameters are a list of words (exit, out, err, sleep, big, args, ids) that the expected logs
 * show it carries out. Each test sets the action's settings, runs it on a job from ActionTest and
 * checks the job's ExitCode, the text LogCapture collected and sometimes the time taken. Together
 * they cover the defaults, exit codes and start failures, how job values are quoted, which streams
 * are captured, the time-out rules, a stop of the service and running as an impersonated account.
 */
#include "common/actions/runprogram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <thread>

#include "common/exception.h"
#include "common/jobstop.h"
#include "platform/impersonation.h"
#include "tests/outputactions/action_test_support.h"

namespace {

using kttest::LogCapture;

class RunProgramTest : public kttest::ActionTest {
 protected:
  // The program is always the test child, and the parameters are its list of step words.
  RunProgram Action(const std::wstring& parameters) {
    RunProgram action;
    action.SetProgram(platform::FromUtf8(kttest::BinDir() + "/kt_process_child"));
    action.SetParameters(parameters);
    return action;
  }
};

TEST_F(RunProgramTest, DefaultsAsConfigured) {
  const RunProgram action;
  // By default the parameters pass the print file path in quotes. With no program set, the summary
  // is a blank followed by the parameters.
  EXPECT_EQ(action.Parameters(), L"\"?PF?\"");
  EXPECT_EQ(action.Timeout(), 300);
  EXPECT_FALSE(action.StdOut());
  EXPECT_TRUE(action.StdErr());
  EXPECT_EQ(action.GetSummary(), L" \"?PF?\"");
}

TEST_F(RunProgramTest, RecordsTheExitCodeWithoutFailing) {
  auto job = NewJob();
  // ExitCode starts at 99, so reading 3 afterwards shows that Run wrote the child's exit code.
  SetJobLong(job.Get(), &Ijob::put_ExitCode, 99);
  RunProgram action = Action(L"exit 3");
  // Far too long for 32-bit milliseconds: still a wait, not none.
  action.SetTimeout(INT_MAX);
  LogCapture log;
  action.Run(job.Get(), false);
  EXPECT_EQ(JobLong(job.Get(), &Ijob::get_ExitCode), 3);
  EXPECT_NE(log.Text().find("Running external program: " + kttest::BinDir() + "/kt_process_child"),
            std::string::npos);
}

TEST_F(RunProgramTest, MissingProgramRaisesAndLeavesExitCodeZero) {
  auto job = NewJob();
  // ExitCode starts at 99, and a program that fails to start must leave it at 0 instead.
  SetJobLong(job.Get(), &Ijob::put_ExitCode, 99);
  RunProgram action;
  action.SetProgram(platform::FromUtf8(root_.File("no-such-tool")));
  try {
    action.Run(job.Get(), false);
    FAIL() << "a missing program must raise";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Code(), win::ERROR_FILE_NOT_FOUND);
    EXPECT_NE(e.Message().find(L"(runprogram - 103)"), std::wstring::npos) << platform::ToUtf8(e.Message());
  }
  EXPECT_EQ(JobLong(job.Get(), &Ijob::get_ExitCode), 0);
}

TEST_F(RunProgramTest, JobValuesStayOneArgumentEach) {
  // Quotes, blanks and shell syntax from whoever printed stay inside the one
  // argument the token stands in.
  auto job = NewJob("x", L"a\" \"b; rm -rf / $(id) `id` |x");
  // ?DN? becomes the job's document name and ?PF? becomes its spool path. The args step prints
  // each argument between angle brackets on its own line, so the expected text shows exactly four
  // arguments and all the hostile characters inside the first one.
  RunProgram action = Action(L"args \"?DN?\" ?PF? \"two words\" tail");
  action.SetStdOut(true);
  LogCapture log;
  action.Run(job.Get(), false);
  const std::string spool = platform::ToUtf8(JobText(job.Get(), &Ijob::get_PrintFilePath));
  EXPECT_NE(log.Text().find("<a\" \"b; rm -rf / $(id) `id` |x>\n<" + spool + ">\n<two words>\n<tail>\n"),
            std::string::npos);
}

TEST_F(RunProgramTest, CapturesTheChosenStreamsIntoTheLog) {
  struct Case {
    bool out, err;
    bool want_out, want_err;
  } cases[] = {{true, true, true, true}, {false, true, false, true}, {true, false, true, false}};
  for (const Case& c : cases) {
    auto job = NewJob();
    RunProgram action = Action(L"out to-stdout err to-stderr exit 0");
    action.SetStdOut(c.out);
    action.SetStdErr(c.err);
    // An uncaptured stream stays the service's own; the log also writes to
    // standard output, so only standard error tells the two apart.
    testing::internal::CaptureStderr();
    std::string text;
    {
      LogCapture log;
      action.Run(job.Get(), false);
      text = log.Text();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // Standard output is only checked when it should be in the log. Standard error is checked both
    // ways: it must be in the log exactly when it is captured, and on this process's own standard
    // error exactly when it is not.
    if (c.want_out) {
      EXPECT_NE(text.find("to-stdout"), std::string::npos);
    }
    EXPECT_EQ(text.find("to-stderr") != std::string::npos, c.want_err);
    EXPECT_EQ(err.find("to-stderr") != std::string::npos, !c.want_err);
  }
}

TEST_F(RunProgramTest, OutputLeftAtTheEndReachesTheLog) {
  auto job = NewJob();
  // The child writes 300000 'x' characters and then ends with code 5. All of that output must
  // reach the log before the end of the run is recorded.
  RunProgram action = Action(L"big 300000 exit 5");
  action.SetStdOut(true);
  LogCapture log;
  action.Run(job.Get(), false);
  // The log ends every block it is given with a line end.
  std::string text = log.Text();
  std::erase(text, '\n');
  EXPECT_NE(text.find(std::string(300000, 'x')), std::string::npos);
  EXPECT_EQ(JobLong(job.Get(), &Ijob::get_ExitCode), 5);
}

TEST_F(RunProgramTest, SilenceLongerThanTheTimeoutEndsTheWait) {
  auto job = NewJob();
  // The child stays silent for 5 s while the time-out is 1 s. The wait must end well short of the
  // 5 s, log the time-out line and leave ExitCode at 0.
  RunProgram action = Action(L"sleep 5000 exit 4");
  action.SetTimeout(1);
  LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  action.Run(job.Get(), false);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_NE(log.Text().find("Timeout waiting for process to complete in Run Program action."), std::string::npos);
  EXPECT_EQ(JobLong(job.Get(), &Ijob::get_ExitCode), 0);
  EXPECT_LT(waited, std::chrono::seconds(4));
}

TEST_F(RunProgramTest, OutputKeepsAProgramAlivePastTheTimeout) {
  auto job = NewJob();
  // Short silences, far below the time-out even when a loaded machine is
  // slow to schedule the program, adding up to more than the time-out.
  std::wstring steps;
  // Eleven steps, each printing a number and then sleeping 300 ms, add up to about 3.3 s, which is
  // longer than the 3 s time-out. Because output restarts the clock, no time-out may happen and
  // exit code 6 must be recorded.
  for (int i = 0; i < 11; ++i) steps += L"out " + std::to_wstring(i) + L" sleep 300 ";
  RunProgram action = Action(steps + L"exit 6");
  action.SetTimeout(3);
  action.SetStdOut(true);
  LogCapture log;
  action.Run(job.Get(), false);
  const std::string text = log.Text();
  EXPECT_EQ(text.find("Timeout waiting"), std::string::npos);
  EXPECT_EQ(JobLong(job.Get(), &Ijob::get_ExitCode), 6);
}

// A negative Timeout waits until the program ends; 0 waits not at all.
TEST_F(RunProgramTest, NegativeTimeoutWaitsForTheEndAndZeroNotAtAll) {
  struct Case {
    int timeout;
    const wchar_t* program;
    long exit_code;
    bool timeout_line;
  };
  // Both -1 and -5 wait for the end and record the real exit code. A time-out of 0 logs the
  // time-out line at once and leaves ExitCode at 0.
  const Case cases[] = {
      {-1, L"sleep 1000 exit 3", 3, false},
      {-5, L"sleep 1200 exit 9", 9, false},
      {0, L"sleep 5000 exit 4", 0, true},
  };
  for (const Case& c : cases) {
    auto job = NewJob();
    RunProgram action = Action(c.program);
    action.SetTimeout(c.timeout);
    LogCapture log;
    action.Run(job.Get(), false);
    EXPECT_EQ(JobLong(job.Get(), &Ijob::get_ExitCode), c.exit_code) << c.timeout;
    EXPECT_EQ(log.Text().find("Timeout waiting for process") != std::string::npos, c.timeout_line)
        << c.timeout << log.Text();
  }
}

// A stop of the service ends a wait without a time-out and cuts the job off.
TEST_F(RunProgramTest, AStopEndsAWaitWithoutATimeout) {
  auto job = NewJob();
  RunProgram action = Action(L"sleep 60000 exit 2");
  action.SetTimeout(-1);
  LogCapture log;
  // JobStop is one shared instance, so it is reset both before and after the test; otherwise its
  // state would carry into other tests.
  JobStop::Instance().Reset();
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    JobStop::Instance().Request();
  });
  const auto start = std::chrono::steady_clock::now();
  action.Run(job.Get(), false);
  stopper.join();
  // Thirty seconds is far below the child's 60 s sleep, so a pass here means the stop ended the
  // wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(JobStop::Instance().Cut());
  EXPECT_NE(log.Text().find("the wait for the program ends"), std::string::npos) << log.Text();
  EXPECT_EQ(JobLong(job.Get(), &Ijob::get_ExitCode), 0);
  JobStop::Instance().Reset();
}

TEST_F(RunProgramTest, UnderRunAsTheProgramRunsAsTheAccount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to impersonate an account";
  platform::Account nobody;
  ASSERT_EQ(platform::LookupAccount("nobody", &nobody), 0u);
  auto job = NewJob();
  RunProgram action = Action(L"ids");
  action.SetStdOut(true);
  LogCapture log;
  {
    platform::ThreadIdentity saved;
    ASSERT_EQ(platform::ImpersonateOnThisThread(nobody, &saved), 0u);
    // The destructor restores the thread's identity even if Run throws, so later tests do not run
    // as nobody.
    struct Revert {
      const platform::ThreadIdentity& saved;
      ~Revert() { platform::RevertThisThread(saved); }
    } revert{saved};
    action.Run(job.Get(), false);
  }
  const std::string id = std::to_string(nobody.uid);
  const std::string gid = std::to_string(nobody.gid);
  // The ids step is expected to print three user ids followed by three group ids. All six must be
  // the account's, which shows that the program was started entirely as that account.
  EXPECT_NE(log.Text().find(id + " " + id + " " + id + " " + gid + " " + gid + " " + gid + " "), std::string::npos);
  // Once the block has ended, the test process must be running as root again.
  EXPECT_EQ(geteuid(), 0u);
}

}  // namespace
