// Threads, library loading and smart handles.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>

#include <gtest/gtest.h>

#include "common/exception.h"
#include "common/libraryloader.h"
#include "common/smarthandle.h"
#include "common/thread.h"
#include "tests/support/temp_root.h"

namespace {

class Counter : public Thread {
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
