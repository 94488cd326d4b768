#include "platform/writer_gate.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/root.h"
#include "platform/spooler/store.h"
#include "tests/support/temp_root.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono_literals;
using platform::GateLane;
using platform::WriterGate;
using Clock = std::chrono::steady_clock;

class WriterGateTest : public kttest::RootTest {
 protected:
  std::string Gate() const { return platform::RootFile("store.writers"); }
};

// How many descriptors of this process are open on the file: a writer keeps
// one on the gate's file while it waits.
int OpenDescriptors(const std::string& path) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == path) ++count;
  }
  return count;
}

// Whether a first-lane writer has announced itself beside the gate.
bool LaneClaimed(const std::string& gate) {
  platform::FileHandle lane(open((gate + ".first").c_str(), O_RDONLY | O_CLOEXEC));
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  return lane.valid() && fcntl(lane.get(), F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

TEST_F(WriterGateTest, AWaitingWriterPassesWhenTheHolderLeavesNotBefore) {
  std::optional<WriterGate> holder;
  holder.emplace(Gate(), 60s);
  ASSERT_TRUE(holder->passed());
  std::atomic<bool> released{false};
  std::atomic<bool> waiter_passed{false};
  std::atomic<bool> passed_while_held{false};
  std::thread waiter([&] {
    WriterGate gate(Gate(), 60s);
    passed_while_held = !released;
    waiter_passed = gate.passed();
  });
  // Whatever the waiter does meanwhile, it must not pass while the gate is
  // held by another thread of the same process.
  std::this_thread::sleep_for(100ms);
  released = true;
  holder.reset();
  waiter.join();
  EXPECT_TRUE(waiter_passed);
  EXPECT_FALSE(passed_while_held);
}

TEST_F(WriterGateTest, AHolderInAnotherProcessHoldsUntilItEndsAndAWaitIsBounded) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    WriterGate gate(Gate(), 1s);
    const char byte = gate.passed() ? 1 : 0;
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    pause();  // holds the gate until killed
    _exit(0);
  }
  close(ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  ASSERT_EQ(held, 1);
  {
    WriterGate gate(Gate(), 200ms);
    EXPECT_FALSE(gate.passed());  // the time-out let it through ungated
  }
  // A holder that ends, however it ends, leaves the gate open.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  WriterGate gate(Gate(), 60s);
  EXPECT_TRUE(gate.passed());
}

// The despooler's lane: a first-lane writer that comes while an ordinary
// writer already waits passes before it when the holder leaves.
TEST_F(WriterGateTest, AFirstLaneWriterPassesBeforeAnOrdinaryWriterThatWaitedLonger) {
  std::optional<WriterGate> holder;
  holder.emplace(Gate(), 60s);
  ASSERT_TRUE(holder->passed());
  std::mutex mutex;
  std::vector<std::string> order;
  auto pass = [&](const char* who, GateLane lane) {
    return std::thread([&, who, lane] {
      WriterGate gate(Gate(), 60s, lane, /*patience=*/60s);
      std::lock_guard<std::mutex> lock(mutex);
      if (gate.passed()) order.push_back(who);
    });
  };
  // EXPECT, not ASSERT, while a writer runs: returning with its thread
  // joinable would end the whole program. Going on is harmless: the
  // holder's leaving lets every writer through.
  std::thread ordinary = pass("ordinary", GateLane::kOrdinary);
  EXPECT_TRUE(kttest::WaitFor([&] { return OpenDescriptors(Gate()) == 2; }, 30s));
  std::thread first = pass("first", GateLane::kFirst);
  EXPECT_TRUE(kttest::WaitFor([&] { return LaneClaimed(Gate()); }, 30s));
  holder.reset();
  ordinary.join();
  first.join();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "ordinary"}));
  EXPECT_FALSE(LaneClaimed(Gate()));  // let go once passed
}

// First-lane writers that keep coming, so that one always waits while
// another holds the gate, delay an ordinary writer by its patience, then
// race it as equals: it is never starved.
TEST_F(WriterGateTest, FirstLaneWritersThatKeepComingDoNotStarveAnOrdinaryWriter) {
  std::atomic<bool> done{false};
  const auto give_up = Clock::now() + 20s;
  auto keep_coming = [&] {
    while (!done && Clock::now() < give_up) WriterGate gate(Gate(), 60s, GateLane::kFirst);
  };
  std::vector<std::thread> first;
  for (int i = 0; i < 4; ++i) first.emplace_back(keep_coming);
  // EXPECT, not ASSERT, while the writers run: they end once done is set.
  EXPECT_TRUE(kttest::WaitFor([&] { return LaneClaimed(Gate()); }, 30s));
  const auto start = Clock::now();
  bool passed = false;
  {
    WriterGate gate(Gate(), 60s, GateLane::kOrdinary, /*patience=*/50ms);
    passed = gate.passed();
  }
  const auto waited = Clock::now() - start;
  done = true;
  for (std::thread& writer : first) writer.join();
  EXPECT_TRUE(passed);
  // Generous: a loaded machine takes far less; a starved writer would wait
  // until the first-lane writers give up.
  EXPECT_LT(waited, 10s) << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
}

TEST_F(WriterGateTest, AGateThatCannotBeOpenedLetsTheWriterThrough) {
  WriterGate gate(platform::RootFile("no such folder/store.writers"), 60s);
  EXPECT_FALSE(gate.passed());
}

// The spooler's write transactions pass its gate; one opened inside another
// on the same thread must not wait for the gate that thread holds.
TEST_F(WriterGateTest, ANestedSpoolerWriteDoesNotWaitForItsOwnThread) {
  namespace sp = platform::spooler;
  sqlite3* db = sp::Db();
  ASSERT_NE(db, nullptr);
  sp::WriteTransaction outer(db);
  ASSERT_TRUE(outer.ok());
  {
    sp::WriteTransaction inner(db);  // SQLite refuses a second BEGIN; no hang
    EXPECT_FALSE(inner.ok());
  }
  // Another thread waits for the outer transaction and then writes.
  std::atomic<bool> committed{false};
  std::atomic<bool> began_before_commit{false};
  std::thread other([&] {
    sp::WriteTransaction txn(sp::Db());
    began_before_commit = !committed;
    EXPECT_TRUE(txn.ok());
    EXPECT_TRUE(txn.Commit());
  });
  std::this_thread::sleep_for(100ms);
  committed = true;
  EXPECT_TRUE(outer.Commit());
  other.join();
  EXPECT_FALSE(began_before_commit);
}

}  // namespace
