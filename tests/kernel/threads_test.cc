// Threads, library loading and smart handles.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/exception.h"
#include "common/libraryloader.h"
#include "common/smarthandle.h"
#include "common/thread.h"
#include "platform/lock.h"
#include "tests/support/temp_root.h"

namespace {

class Counter final : public Thread {
 public:
  explicit Counter(std::atomic<int>* runs) : Thread(CREATE_SUSPENDED), runs_(runs) {}
  ~Counter() override { Join(); }

 protected:
  win::DWORD Run() override {
    ++*runs_;
    return 42;
  }

 private:
  std::atomic<int>* runs_;
};

TEST(ThreadTest, RunsOnlyAfterResumeAndJoinsWithItsExitCode) {
  std::atomic<int> runs{0};
  {
    Counter thread(&runs);
    usleep(20000);
    EXPECT_EQ(runs.load(), 0);  // held until resumed
    EXPECT_EQ(thread.Resume(), 1u);
    EXPECT_EQ(thread.Resume(), 0u);
    thread.Join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(thread.ExitCode(), 42u);
    thread.Join();  // holds none now: returns at once
  }
  {
    Counter never(&runs);  // ends without ever running
  }
  EXPECT_EQ(runs.load(), 1);
}

// Size of the process's address space in bytes, from /proc/self/status.
std::size_t AddressSpaceBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// A thread the system cannot start is an error of the constructor, not a
// holder without a thread. The child process leaves too little address space
// for a new thread's stack.
TEST(ThreadTest, AThreadThatCannotStartRaises) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::size_t used = AddressSpaceBytes();
    const rlimit limit{used + (1 << 20), used + (1 << 20)};
    if (used == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    std::atomic<int> runs{0};
    // Stacks of ended threads are kept for reuse; held threads use those up
    // before a new stack is needed.
    std::vector<std::unique_ptr<Counter>> held;
    try {
      for (int i = 0; i < 64; ++i) held.push_back(std::make_unique<Counter>(&runs));
      _exit(3);
    } catch (const Exception& e) {
      const bool named = e.Message().find(L"(Thread - ") != std::wstring::npos;
      _exit(e.Code() == 8 && named && runs == 0 ? 0 : 4);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A waiter wakes to a change made under the mutex, and a timed wait tells
// a signal from its time running out; each wait holds the mutex again
// when it returns.
TEST(CondVarTest, WaitsForAChangeAndTellsASignalFromATimeOut) {
  struct Shared {
    platform::Mutex mutex;
    platform::CondVar changed;
    int value GUARDED_BY(mutex) = 0;
  } shared;
  std::thread changer([&] {
    platform::MutexLock lock(shared.mutex);
    shared.value = 1;
    shared.changed.SignalAll();
  });
  {
    platform::MutexLock lock(shared.mutex);
    while (shared.value == 0) shared.changed.Wait(shared.mutex);
    EXPECT_EQ(shared.value, 1);
  }
  changer.join();

  platform::MutexLock lock(shared.mutex);
  EXPECT_FALSE(shared.changed.WaitFor(shared.mutex, std::chrono::milliseconds(1)));
  std::thread signaller([&] {
    platform::MutexLock inner(shared.mutex);
    shared.value = 2;
    shared.changed.Signal();
  });
  bool signalled = false;
  while (shared.value != 2) signalled = shared.changed.WaitFor(shared.mutex, std::chrono::hours(1));
  EXPECT_TRUE(signalled);
  signaller.join();
}

TEST(LibraryLoaderTest, LoadsLooksUpAndNamesWhatFails) {
  LibraryLoader math(L"libm.so.6");
  auto* cosine = reinterpret_cast<double (*)(double)>(math.GetProc("cos"));
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  try {
    math.GetProc("no_such_function_here");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Code(), 127u);
  }
  try {
    LibraryLoader missing(L"/nonexistent/libnothing.so");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), L"Unable to load library /nonexistent/libnothing.so");
    EXPECT_EQ(e.Code(), 0u);
  }
}

TEST(SmartHandleTest, ClosesWhatItHolds) {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    SmartHandle handle(fd);
    EXPECT_TRUE(handle.IsValid());
  }
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed
  SmartHandle none;
  EXPECT_TRUE(none.IsInvalid());
  none.Reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(none.IsValid());
  none.Close();
  EXPECT_TRUE(none.IsInvalid());
}

}  // namespace
