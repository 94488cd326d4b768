#include "platform/writer_gate.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/root.h"
#include "platform/spooler/store.h"
#include "tests/support/temp_root.h"

namespace {

using namespace std::chrono_literals;
using platform::WriterGate;

class WriterGateTest : public kttest::RootTest {
 protected:
  std::string Gate() const { return platform::RootFile("store.writers"); }
};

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
