// Named events, mutexes, wait-any and the folder watcher, within a process
// and across processes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/event.h"
#include "common/event_file_watcher.h"
#include "common/exception.h"
#include "common/mutex.h"
#include "platform/object_name.h"
#include "platform/root.h"
#include "platform/text.h"
#include "platform/wait.h"
#include "tests/kernel/child_process.h"
#include "tests/support/temp_root.h"

namespace {

using Clock = std::chrono::steady_clock;

long long ElapsedMs(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string Helper() { return kttest::BinDir() + "/kt_kernel_helper"; }

class ObjectsTest : public kttest::RootTest {};

TEST_F(ObjectsTest, NamesMapInsideTheRunFolder) {
  const std::string run = platform::RunPath() + "/";
  struct Case {
    platform::ObjectKind kind;
    std::wstring name;
  };
  const Case cases[] = {
      {platform::ObjectKind::Event, L"Global\\com.kestrune.load-config"},
      {platform::ObjectKind::Mutex, L"../../etc/passwd"},
      {platform::ObjectKind::Pipe, L"\\\\.\\pipe\\com.kestrune.port\\a/../b"},
      {platform::ObjectKind::Pipe, L"\\\\.\\pipe\\com.kestrune.port\\" + std::wstring(200, L'x')},
      {platform::ObjectKind::Pipe, L"\\\\.\\pipe\\.."},
      {platform::ObjectKind::Event, L"\x00e9t\x00e9 \x2603 \n"},
  };
  for (const Case& c : cases) {
    std::string path;
    ASSERT_EQ(platform::ObjectPath(c.kind, c.name, &path), 0u);
    ASSERT_EQ(path.compare(0, run.size(), run), 0) << path;
    const std::string file = path.substr(run.size());
    EXPECT_EQ(file.find('/'), std::string::npos) << path;
    EXPECT_NE(file, ".");
    EXPECT_NE(file, "..");
    EXPECT_LE(file.size(), 247u);
    if (c.kind == platform::ObjectKind::Pipe) {
      EXPECT_LE(path.size(), platform::kMaxSocketPath);
    }
  }
  // "Global\" names the one namespace; pipe names ignore case; others do not.
  std::string a, b;
  (void)platform::ObjectPath(platform::ObjectKind::Event, L"Global\\x", &a);
  (void)platform::ObjectPath(platform::ObjectKind::Event, L"x", &b);
  EXPECT_EQ(a, b);
  (void)platform::ObjectPath(platform::ObjectKind::Event, L"X", &b);
  EXPECT_NE(a, b);
  (void)platform::ObjectPath(platform::ObjectKind::Pipe, L"\\\\.\\PIPE\\Printer", &a);
  (void)platform::ObjectPath(platform::ObjectKind::Pipe, L"\\\\.\\pipe\\printer", &b);
  EXPECT_EQ(a, b);
  // Long names differ by their hash.
  (void)platform::ObjectPath(platform::ObjectKind::Pipe, L"\\\\.\\pipe\\" + std::wstring(200, L'x'),
                             &a);
  (void)platform::ObjectPath(platform::ObjectKind::Pipe,
                             L"\\\\.\\pipe\\" + std::wstring(199, L'x') + L"y", &b);
  EXPECT_NE(a, b);
  std::string path;
  EXPECT_EQ(platform::ObjectPath(platform::ObjectKind::Pipe, L"kestrunepipe", &path), 123u);
  EXPECT_EQ(platform::ObjectPath(platform::ObjectKind::Event, L"Global\\", &path), 123u);
}

TEST_F(ObjectsTest, ManualAndAutoResetEvents) {
  Event manual(L"Global\\test.manual", true);
  Event automatic(false);
  EXPECT_EQ(manual.Wait(0), platform::WAIT_TIMEOUT);
  manual.Set();
  EXPECT_EQ(manual.Wait(0), platform::WAIT_OBJECT_0);
  EXPECT_EQ(manual.Wait(0), platform::WAIT_OBJECT_0);  // stays signalled
  manual.Reset();
  EXPECT_EQ(manual.Wait(0), platform::WAIT_TIMEOUT);

  automatic.Set();
  automatic.Set();
  EXPECT_EQ(automatic.Wait(0), platform::WAIT_OBJECT_0);
  EXPECT_EQ(automatic.Wait(0), platform::WAIT_TIMEOUT);  // the wait reset it

  // Poll leaves a signalled auto-reset event signalled.
  automatic.Set();
  EXPECT_TRUE(automatic.Poll());
  EXPECT_EQ(automatic.Wait(0), platform::WAIT_OBJECT_0);
  const auto start = Clock::now();
  EXPECT_FALSE(automatic.Poll());
  EXPECT_GE(ElapsedMs(start), 1);
  // Signalled answers the same without the wait.
  EXPECT_FALSE(automatic.Signalled());
  automatic.Set();
  EXPECT_TRUE(automatic.Signalled());
  EXPECT_EQ(automatic.Wait(0), platform::WAIT_OBJECT_0);

  // A second holder of the name sees the same state.
  Event other(L"Global\\test.manual", true);
  other.Set();
  EXPECT_EQ(manual.Wait(0), platform::WAIT_OBJECT_0);
  // Pulse leaves a manual-reset event not signalled.
  manual.Pulse();
  EXPECT_EQ(other.Wait(0), platform::WAIT_TIMEOUT);
}

TEST_F(ObjectsTest, TimedWaitSeesAnEventSetByAnotherProcess) {
  EventLoadConfig event;
  kttest::ChildProcess child(Helper(), {});
  ASSERT_TRUE(child.started());
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    child.Send("set-event Global\\com.kestrune.load-config");
  });
  const auto start = Clock::now();
  EXPECT_EQ(event.Wait(5000), platform::WAIT_OBJECT_0);
  EXPECT_LT(ElapsedMs(start), 4000);
  setter.join();
  EXPECT_EQ(child.ReadLine(), "ok");
}

TEST_F(ObjectsTest, WaitForAnyAnswersTheLowestSignalledIndex) {
  Event first(false), second(false), third(true);
  platform::Waitable* objects[] = {first.Handle(), second.Handle(), third.Handle()};
  third.Set();
  second.Set();
  EXPECT_EQ(platform::WaitForAny(objects, 0), platform::WAIT_OBJECT_0 + 1);
  // Only the winner's signal was consumed.
  EXPECT_EQ(platform::WaitForAny(objects, 0), platform::WAIT_OBJECT_0 + 2);
  EXPECT_EQ(second.Wait(0), platform::WAIT_TIMEOUT);
  third.Reset();

  const auto start = Clock::now();
  EXPECT_EQ(platform::WaitForAny(objects, 50), platform::WAIT_TIMEOUT);
  EXPECT_GE(ElapsedMs(start), 45);

  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    first.Set();
  });
  EXPECT_EQ(platform::WaitForAny(objects, platform::kInfinite), platform::WAIT_OBJECT_0);
  setter.join();

  EXPECT_EQ(platform::WaitForAny({}, 0), platform::WAIT_FAILED);
}

TEST_F(ObjectsTest, MutexIsRecursiveForItsOwnerAndExcludesOtherThreads) {
  Mutex mutex(L"Global\\test.lock");
  EXPECT_FALSE(mutex.Existed());
  Mutex same(L"Global\\test.lock");
  EXPECT_TRUE(same.Existed());
  EXPECT_EQ(mutex.Wait(0), platform::WAIT_OBJECT_0);
  EXPECT_EQ(same.Wait(0), platform::WAIT_OBJECT_0);  // the same object, the same owner
  std::atomic<win::DWORD> other{0};
  std::thread([&] { other = same.Wait(30); }).join();
  EXPECT_EQ(other.load(), platform::WAIT_TIMEOUT);
  EXPECT_TRUE(mutex.Release());
  std::thread([&] { other = same.Wait(30); }).join();
  EXPECT_EQ(other.load(), platform::WAIT_TIMEOUT);  // still owned once
  EXPECT_TRUE(mutex.Release());
  EXPECT_FALSE(mutex.Release());  // not owned any more
  std::thread([&] {
    other = same.Wait(30);
    same.Release();
  }).join();
  EXPECT_EQ(other.load(), platform::WAIT_OBJECT_0);

  // MutexLock excludes another thread for its scope.
  std::atomic<bool> inside{false}, overlap{false};
  auto worker = [&] {
    for (int i = 0; i < 200; ++i) {
      MutexLock lock(mutex);
      if (inside.exchange(true)) overlap = true;
      inside = false;
    }
  };
  std::thread t1(worker), t2(worker);
  t1.join();
  t2.join();
  EXPECT_FALSE(overlap.load());
}

TEST_F(ObjectsTest, SecondServiceMutexFailsUntilTheHolderEnds) {
  {
    ServiceMutex first;
    try {
      ServiceMutex second;
      FAIL() << "a second service mutex was created";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), L"Kestrune service is already running.");
      EXPECT_EQ(e.Code(), 0u);
    }
  }
  ServiceMutex again;  // the first one is gone
}

TEST_F(ObjectsTest, ServiceMutexOfAnEndedProcessIsFree) {
  for (const bool kill_it : {false, true}) {
    kttest::ChildProcess child(Helper(), {});
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.Ask("service-mutex"), "held");
    try {
      ServiceMutex second;
      FAIL() << "the child's service mutex was not seen";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), L"Kestrune service is already running.");
    }
    if (kill_it) {
      child.Kill();
    } else {
      child.Send("exit");
    }
    child.Wait();
    ServiceMutex mine;  // must not throw
  }
}

// A marker that its holder lets go of soon after (a killed service body's
// program between its fork and its exec) is taken, not refused.
TEST_F(ObjectsTest, AServiceMutexLetGoOfSoonIsTaken) {
  kttest::ChildProcess child(Helper(), {});
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.Ask("service-mutex"), "held");
  std::thread ender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kServiceMarkerGraceMs / 4));
    child.Kill();
  });
  EXPECT_NO_THROW(ServiceMutex mine);
  ender.join();
  child.Wait();
}

TEST_F(ObjectsTest, MutexOfAKilledOwnerIsTakenAsAbandoned) {
  kttest::ChildProcess child(Helper(), {});
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.Ask("take-mutex Global\\Kestrune Config File"), "taken");
  Mutex config(L"Global\\Kestrune Config File");
  EXPECT_TRUE(config.Existed());
  EXPECT_EQ(config.Wait(20), platform::WAIT_TIMEOUT);
  child.Kill();
  child.Wait();
  EXPECT_EQ(config.Wait(5000), platform::WAIT_ABANDONED);
  config.Release();
  { MutexLock lock(config); }
  EXPECT_EQ(config.Wait(0), platform::WAIT_OBJECT_0);  // released cleanly this time
  config.Release();
}

// A MutexLock that cannot take its mutex raises instead of going on
// unlocked. The mutex's lock file is swapped for a read-only descriptor,
// on which the system refuses the lock.
TEST_F(ObjectsTest, MutexLockThatCannotTakeItsMutexRaises) {
  Mutex mutex(L"Global\\test.broken");
  std::string path;
  ASSERT_EQ(platform::ObjectPath(platform::ObjectKind::Mutex, L"Global\\test.broken", &path), 0u);
  int lock_fd = -1;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec).string() == path) {
      lock_fd = std::stoi(entry.path().filename().string());
    }
  }
  ASSERT_GE(lock_fd, 0);
  const int read_only = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(dup3(read_only, lock_fd, O_CLOEXEC), lock_fd);
  close(read_only);
  try {
    MutexLock lock(mutex);
    ADD_FAILURE() << "went on without the lock";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Code(), 6u);
    EXPECT_NE(e.Message().find(L"(mutex - "), std::wstring::npos);
  }
  // The failed wait left no owner behind: another thread is not shut out.
  std::atomic<win::DWORD> other{0};
  std::thread([&] { other = mutex.Wait(0); }).join();
  EXPECT_NE(other.load(), platform::WAIT_TIMEOUT);
}

// Named events and mutexes are the service account's and the administrators'
// group's: an account outside them can neither open nor create them.
TEST_F(ObjectsTest, OnlyTrustedAccountsOpenNamedEventsAndMutexes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  {
    // Their files stay when the holders go; a forked child must not find the
    // holders in its copy of this process.
    Event event(L"Global\\test.guarded", true);
    Mutex mutex(L"Global\\test.guarded");
  }
  // Let the stranger reach the run folder, so the objects' own access decides.
  chmod(root_.Path().c_str(), 0755);
  chmod(platform::RunPath().c_str(), 0755);
  const auto code_of = [](auto open) -> int {
    try {
      open();
      return 0;
    } catch (const Exception& e) {
      return static_cast<int>(e.Code());
    }
  };
  EXPECT_TRUE(kttest::AsNobody([&] {
    return code_of([] { Event e(L"Global\\test.guarded", true); }) == 5 ? 0 : 1;
  }));
  EXPECT_TRUE(kttest::AsNobody([&] {
    return code_of([] { Mutex m(L"Global\\test.guarded"); }) == 5 ? 0 : 1;
  }));
  EXPECT_TRUE(kttest::AsNobody([&] {
    return code_of([] { Event e(L"Global\\test.stranger", true); }) == 5 ? 0 : 1;
  }));
  EXPECT_TRUE(kttest::AsNobody([&] {
    return code_of([] { Mutex m(L"Global\\test.stranger"); }) == 5 ? 0 : 1;
  }));
  chmod(platform::RunPath().c_str(), 0770);
}

TEST_F(ObjectsTest, FolderWatcherFiresOnAWriteInItsFolder) {
  const std::string folder = root_.File("watched");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  kttest::WriteFileBytes(folder + "/existing", "a");
  EventFileWatcher watcher(platform::FromUtf8(folder), platform::FILE_NOTIFY_CHANGE_LAST_WRITE);
  EventFileWatcher names(platform::FromUtf8(folder), platform::FILE_NOTIFY_CHANGE_FILE_NAME);
  platform::Waitable* objects[] = {watcher.Handle()};
  EXPECT_EQ(platform::WaitForAny(objects, 20), platform::WAIT_TIMEOUT);

  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kttest::WriteFileBytes(folder + "/existing", "changed");
  });
  EXPECT_EQ(platform::WaitForAny(objects, 5000), platform::WAIT_OBJECT_0);
  writer.join();
  // Signalled until re-armed.
  EXPECT_EQ(platform::WaitForAny(objects, 0), platform::WAIT_OBJECT_0);
  EXPECT_TRUE(watcher.Next());
  EXPECT_EQ(platform::WaitForAny(objects, 20), platform::WAIT_TIMEOUT);

  // A removal is a name change, not a write.
  names.Next();
  ASSERT_EQ(unlink((folder + "/existing").c_str()), 0);
  platform::Waitable* name_objects[] = {names.Handle()};
  EXPECT_EQ(platform::WaitForAny(name_objects, 5000), platform::WAIT_OBJECT_0);
  EXPECT_EQ(platform::WaitForAny(objects, 20), platform::WAIT_TIMEOUT);

  try {
    EventFileWatcher missing(platform::FromUtf8(folder + "/none"),
                             platform::FILE_NOTIFY_CHANGE_LAST_WRITE);
    FAIL() << "a missing folder was watched";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Code(), 3u);
  }
}

}  // namespace
