#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/error.h"
#include "tests/support/temp_root.h"

namespace {

using platform::Process;
using platform::StartOptions;
using WaitResult = Process::WaitResult;

std::string Child() { return kttest::BinDir() + "/kt_process_child"; }

// Runs to the end, collecting everything captured.
std::string RunToEnd(Process& process) {
  std::string output;
  while (process.WaitForExitOrOutput(10000, &output) == WaitResult::kOutput) {
  }
  EXPECT_TRUE(process.HasExited());
  return output;
}

// The state letter of a process in /proc; 0 when it is gone.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

bool GoneWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ProcessState(pid) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class ProcessTest : public kttest::RootTest {};

TEST_F(ProcessTest, RecordsTheExitCode) {
  auto process = Process::Start(Child(), {"exit", "3"});
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->WaitForExit(10000), WaitResult::kExited);
  EXPECT_EQ(process->ExitCode(), 3);
}

TEST_F(ProcessTest, ProgramsThatCannotStartGiveTheirErrorNumber) {
  const std::string plain = root_.File("plain.txt");
  kttest::WriteFileBytes(plain, "just text\n");
  const std::string garbage = root_.File("garbage");
  kttest::WriteFileBytes(garbage, "\x01\x02\x03 not a program");
  chmod(garbage.c_str(), 0755);
  struct Case {
    std::string program;
    win::DWORD error;
  } cases[] = {
      {root_.File("missing"), win::ERROR_FILE_NOT_FOUND},
      {plain, win::ERROR_ACCESS_DENIED},
      {garbage, win::ERROR_BAD_EXE_FORMAT},
      // No search path: a bare name is looked up in the current folder only.
      {"ls", win::ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    platform::SetLastError(0);
    EXPECT_EQ(Process::Start(c.program, {}), nullptr) << c.program;
    EXPECT_EQ(platform::GetLastError(), c.error) << c.program;
  }
}

TEST_F(ProcessTest, ArgumentsArriveUnchanged) {
  StartOptions options;
  options.capture_stdout = true;
  auto process = Process::Start(Child(), {"args", "a b", "\"quoted\"", "", "$(rm -rf /);|&", "*"}, options);
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(RunToEnd(*process), "<a b>\n<\"quoted\">\n<>\n<$(rm -rf /);|&>\n<*>\n");
}

TEST_F(ProcessTest, CapturesOnlyTheChosenStreams) {
  struct Case {
    bool out, err;
    std::string expected;
  } cases[] = {{true, false, "o\n"}, {false, true, "e\n"}, {true, true, "o\ne\n"}};
  for (const Case& c : cases) {
    StartOptions options;
    options.capture_stdout = c.out;
    options.capture_stderr = c.err;
    auto process = Process::Start(Child(), {"out", "o", "sleep", "50", "err", "e"}, options);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(RunToEnd(*process), c.expected);
  }
}

TEST_F(ProcessTest, OutputStillInThePipeAtTheEndIsKept) {
  StartOptions options;
  options.capture_stdout = true;
  auto process = Process::Start(Child(), {"big", "50000", "exit", "0"}, options);
  ASSERT_NE(process, nullptr);
  // Let the program finish before anything is read.
  while (ProcessState(process->Id()) != 'Z') std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::string output;
  EXPECT_EQ(process->WaitForExitOrOutput(10000, &output), WaitResult::kExited);
  EXPECT_EQ(output.size(), 50000u);
}

TEST_F(ProcessTest, LargeOutputNeverBlocksTheProgram) {
  StartOptions options;
  options.capture_stdout = true;
  auto process = Process::Start(Child(), {"big", "5000000", "exit", "7"}, options);
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(RunToEnd(*process).size(), 5000000u);
  EXPECT_EQ(process->ExitCode(), 7);

  auto dropped = Process::Start(Child(), {"big", "5000000", "exit", "8"}, options);
  ASSERT_NE(dropped, nullptr);
  EXPECT_EQ(dropped->WaitForExit(10000), WaitResult::kExited);
  EXPECT_EQ(dropped->ExitCode(), 8);
}

TEST_F(ProcessTest, TimeOutLeavesTheProgramRunningAndItIsReapedLater) {
  auto process = Process::Start(Child(), {"sleep", "300", "exit", "0"});
  ASSERT_NE(process, nullptr);
  const pid_t pid = process->Id();
  std::string output;
  EXPECT_EQ(process->WaitForExitOrOutput(20, &output), WaitResult::kTimeout);
  EXPECT_FALSE(process->HasExited());
  process.reset();
  EXPECT_NE(ProcessState(pid), 0) << "the program must keep running";
  EXPECT_TRUE(GoneWithin(pid, std::chrono::seconds(10))) << "state " << ProcessState(pid);
}

TEST_F(ProcessTest, OutputRestartsTheWait) {
  StartOptions options;
  options.capture_stdout = true;
  auto process = Process::Start(Child(), {"out", "1", "sleep", "100", "out", "2", "sleep", "100", "exit", "0"}, options);
  ASSERT_NE(process, nullptr);
  std::string output;
  EXPECT_EQ(process->WaitForExitOrOutput(5000, &output), WaitResult::kOutput);
  EXPECT_EQ(process->WaitForExitOrOutput(0, &output), WaitResult::kTimeout);
  EXPECT_EQ(RunToEnd(*process), "2\n");
  EXPECT_EQ(output, "1\n");
}

TEST_F(ProcessTest, OnlyTheStandardHandlesAreInherited) {
  // A descriptor opened without close-on-exec, as careless code might.
  const int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  StartOptions options;
  options.capture_stdout = true;
  auto process = Process::Start(Child(), {"fds"}, options);
  close(leaked);
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(RunToEnd(*process), "0\n1\n2\n");
}

TEST_F(ProcessTest, OutputFileTakesBothStreams) {
  StartOptions options;
  options.output_file = root_.File("messages.log");
  auto process = Process::Start(Child(), {"out", "o", "err", "e"}, options);
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->WaitForExit(10000), WaitResult::kExited);
  EXPECT_EQ(kttest::ReadFileBytes(options.output_file), "o\ne\n");
}

TEST_F(ProcessTest, EnvironmentIsInheritedWithTheOptionsSetOverIt) {
  setenv("KT_PROCESS_KEPT", "kept", 1);
  setenv("KT_PROCESS_REPLACED", "old", 1);
  unsetenv("KT_PROCESS_ADDED");
  StartOptions options;
  options.capture_stdout = true;
  options.environment = {{"KT_PROCESS_REPLACED", "new"}, {"KT_PROCESS_ADDED", "a=b"}};
  auto process = Process::Start(
      Child(), {"env", "KT_PROCESS_KEPT", "env", "KT_PROCESS_REPLACED", "env", "KT_PROCESS_ADDED"}, options);
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(RunToEnd(*process), "KT_PROCESS_KEPT=kept\nKT_PROCESS_REPLACED=new\nKT_PROCESS_ADDED=a=b\n");
  EXPECT_STREQ(getenv("KT_PROCESS_REPLACED"), "old") << "the caller's own stays";
  unsetenv("KT_PROCESS_KEPT");
  unsetenv("KT_PROCESS_REPLACED");
}

TEST_F(ProcessTest, OwnProcessGroupIsSignalledAsAWhole) {
  StartOptions options;
  options.capture_stdout = true;
  options.new_process_group = true;
  auto process = Process::Start(Child(), {"pgid", "grandchild", "30000", "sleep", "30000"}, options);
  ASSERT_NE(process, nullptr);
  std::string output;
  while (std::count(output.begin(), output.end(), '\n') < 2 &&
         process->WaitForExitOrOutput(10000, &output) == WaitResult::kOutput) {
  }
  std::istringstream in(output);
  pid_t pid, pgid, grandchild;
  in >> pid >> pgid >> grandchild;
  EXPECT_EQ(pid, process->Id());
  EXPECT_EQ(pgid, process->Id());
  EXPECT_TRUE(process->SignalGroup(SIGKILL));
  EXPECT_EQ(process->WaitForExit(10000), WaitResult::kExited);
  EXPECT_EQ(process->ExitCode(), 128 + SIGKILL);
  // The grandchild is not ours to reap; it only has to be dead.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ProcessState(grandchild) != 0 && ProcessState(grandchild) != 'Z' &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ProcessState(grandchild) == 0 || ProcessState(grandchild) == 'Z');
}

TEST_F(ProcessTest, WithoutOwnGroupNoGroupIsSignalled) {
  auto process = Process::Start(Child(), {"exit", "0"});
  ASSERT_NE(process, nullptr);
  EXPECT_FALSE(process->SignalGroup(SIGKILL));
  EXPECT_EQ(process->WaitForExit(10000), WaitResult::kExited);
  EXPECT_EQ(process->ExitCode(), 0);
}

// A thread that impersonates an account as the service's Run As does: raw
// per-thread calls, saved ids kept at root for the way back.
TEST_F(ProcessTest, ImpersonatingThreadStartsProgramsAsTheAccountCompletely) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to impersonate an account";
  const unsigned nobody = 65534;
  std::string output;
  bool started = false;
  std::thread([&] {
    const gid_t groups[] = {nobody};
    ASSERT_EQ(syscall(SYS_setgroups, 1, groups), 0);
    ASSERT_EQ(syscall(SYS_setresgid, -1, nobody, -1), 0);
    ASSERT_EQ(syscall(SYS_setresuid, -1, nobody, -1), 0);
    StartOptions options;
    options.capture_stdout = true;
    auto process = Process::Start(Child(), {"ids"}, options);
    started = process != nullptr;
    if (process) output = RunToEnd(*process);
    // A companion program keeps the real ids that lead back.
    options.keep_service_ids = true;
    process = Process::Start(Child(), {"ids"}, options);
    started = started && process != nullptr;
    if (process) output += RunToEnd(*process);
    // The thread ends here; its credentials go with it.
  }).join();
  ASSERT_TRUE(started) << "error " << platform::GetLastError();
  EXPECT_EQ(output, "65534 65534 65534 65534 65534 65534 1\n0 65534 65534 0 65534 65534 1\n");
  EXPECT_EQ(geteuid(), 0u);
}

}  // namespace
