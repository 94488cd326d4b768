// The keeper of ktspoold, by its seam: a spooler whose watches and starts
// the test makes, so that a wait that fails, and a ktspoold that ends, come
// when the test says.
#include "service/spoolerkeeper.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include "common/log.h"
#include "platform/text.h"
#include "tests/support/temp_root.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono_literals;

// A watch whose wait fails: its descriptor is none the process has open.
class FailingWatch final : public platform::Waitable {
 public:
  int WaitDescriptor() const override { return 1 << 20; }
  bool TryClaim() override { return false; }
};

// A watched ktspoold that ends when the test says.
class EndingWatch final : public platform::Waitable {
 public:
  EndingWatch() { EXPECT_EQ(pipe2(end_, O_CLOEXEC), 0); }
  ~EndingWatch() {
    close(end_[0]);
    close(end_[1]);
  }
  void End() { EXPECT_EQ(write(end_[1], "!", 1), 1); }
  int WaitDescriptor() const override { return end_[0]; }
  bool TryClaim() override {
    pollfd p{end_[0], POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }

 private:
  int end_[2] = {-1, -1};
};

// The spooler the keeper sees: each watch is the next the test queued (none
// when the queue is empty), each start is counted.
class FakeSpooler {
 public:
  void Queue(std::shared_ptr<platform::Waitable> watch) {
    std::lock_guard<std::mutex> hold(mutex_);
    watches_.push_back(std::move(watch));
  }
  SpoolerKeeper::Spooler Seam() {
    return SpoolerKeeper::Spooler{[this] {
                                    ++starts;
                                    return true;
                                  },
                                  [this] {
                                    ++watched;
                                    std::lock_guard<std::mutex> hold(mutex_);
                                    if (watches_.empty()) return std::shared_ptr<platform::Waitable>();
                                    auto next = watches_.front();
                                    watches_.pop_front();
                                    return next;
                                  }};
  }

  std::atomic<int> starts{0};
  std::atomic<int> watched{0};

 private:
  std::mutex mutex_;
  std::deque<std::shared_ptr<platform::Waitable>> watches_;
};

int CountInLog(const std::string& text) {
  const std::string log = kttest::ReadFileBytes(platform::ToUtf8(Log::FilePath()));
  int count = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

class SpoolerKeeperTest : public kttest::RootTest {};

// A wait for the end of the ktspoold watched that fails is logged once, and
// after a pause the keeper watches again, without a start: the ktspoold may
// well still run. A later end is still seen and followed by a start.
TEST_F(SpoolerKeeperTest, AFailedWaitIsLoggedAndTheSpoolerWatchedAgain) {
  FakeSpooler spooler;
  auto running = std::make_shared<EndingWatch>();
  spooler.Queue(std::make_shared<FailingWatch>());
  spooler.Queue(std::make_shared<FailingWatch>());
  spooler.Queue(running);
  spooler.Queue(std::make_shared<EndingWatch>());
  SpoolerKeeper keeper(spooler.Seam(), 10ms);
  ASSERT_TRUE(kttest::WaitFor([&] { return spooler.watched >= 3; }, 10s))
      << "the keeper stopped watching after " << spooler.watched << " watch(es)";
  EXPECT_EQ(spooler.starts, 1) << "a failed wait started a ktspoold";
  EXPECT_EQ(CountInLog("The service watches the spooler ktspoold again every second."), 1);
  running->End();
  EXPECT_TRUE(kttest::WaitFor([&] { return spooler.starts == 2 && spooler.watched == 4; }, 10s))
      << spooler.starts << " start(s), " << spooler.watched << " watch(es)";
  EXPECT_EQ(CountInLog("The spooler ktspoold is not running; the service starts it again."), 1);
}

}  // namespace
