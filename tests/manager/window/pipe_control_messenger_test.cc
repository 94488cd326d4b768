// The live log's reader against a log pipe served by the test, as the service
// serves it: 512-byte messages of UTF-16LE text padded with zeros.
#include "manager/window/pipe_control_messenger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "common/event.h"
#include "platform/object_name.h"
#include "tests/manager/support/log_server.h"
#include "tests/support/temp_root.h"

namespace {

using manager::PipeControlMessenger;
using std::chrono::milliseconds;
using std::chrono::seconds;

// What the reader handed over, from its thread.
class Lines {
 public:
  PipeControlMessenger::Sink Sink() {
    return [this](const std::wstring& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    };
  }
  std::vector<std::wstring> Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  int CountOf(const std::wstring& line) {
    int n = 0;
    for (const auto& l : Get()) n += l == line;
    return n;
  }
  // Waits (generously) until `line` has arrived `times` times.
  bool WaitFor(const std::wstring& line, int times = 1) {
    for (int i = 0; i < 3000; ++i) {
      if (CountOf(line) >= times) return true;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::wstring> lines_;
};

class MessengerTest : public kttest::RootTest {
 protected:
  // Starts the reader and waits until it has connected to the server.
  void StartConnected(kttest::LogServer& server) {
    messenger.Start(lines.Sink());
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(lines.WaitFor(L"Connected to Kestrune service"));
  }

  Lines lines;
  PipeControlMessenger messenger;
};

TEST_F(MessengerTest, ReadsTheServiceLinesAndReconnectsAfterADisconnect) {
  kttest::LogServer server;
  StartConnected(server);
  EXPECT_EQ(lines.Get().front(), L"Connecting to Kestrune service");

  const std::wstring longest(126, L'x');
  ASSERT_TRUE(server.Send(L"2026/01/02 10:00 0027 Job received\n"));  // its line end goes
  ASSERT_TRUE(server.Send(L"two line ends\n\n"));                      // only one of two
  ASSERT_TRUE(server.Send(longest));
  ASSERT_TRUE(lines.WaitFor(longest));
  EXPECT_EQ(lines.CountOf(L"2026/01/02 10:00 0027 Job received"), 1);
  EXPECT_EQ(lines.CountOf(L"two line ends\n"), 1);

  server.Disconnect();
  ASSERT_TRUE(lines.WaitFor(L"Kestrune server disconnected."));
  ASSERT_TRUE(server.Accept());
  EXPECT_TRUE(lines.WaitFor(L"Connected to Kestrune service", 2));

  messenger.Stop();
  EXPECT_TRUE(messenger.Join(seconds(30)));
}

TEST_F(MessengerTest, ShowsADotForEachFailedAttempt) {
  messenger.Start(lines.Sink());
  ASSERT_TRUE(lines.WaitFor(L".", 2));
  EXPECT_EQ(lines.Get().front(), L"Connecting to Kestrune service");
  messenger.Stop();
  EXPECT_TRUE(messenger.Join(seconds(30)));
}

TEST_F(MessengerTest, StopReachesAReaderWaitingOnAQuietPipeAndNothingComesAfter) {
  kttest::LogServer server;
  StartConnected(server);
  // Let the reader settle into its wait with nothing to read.
  std::this_thread::sleep_for(milliseconds(100));
  messenger.Stop();
  const std::size_t count = lines.Get().size();
  EXPECT_TRUE(messenger.Join(seconds(30))) << "the reader missed its stop request";
  server.Send(L"after the stop");  // the reader may have gone already
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(lines.Get().size(), count);
}

TEST_F(MessengerTest, AFailingAttemptWaitsBeforeTheNextOne) {
  // The client-connect event cannot be opened: its name's file is no event.
  std::string path;
  platform::PrepareRunFolder();
  ASSERT_EQ(platform::ObjectPath(platform::ObjectKind::Event, kClientConnectEventName, &path),
            win::ERROR_SUCCESS);
  std::ofstream(path) << "not an event";

  messenger.Start(lines.Sink());
  ASSERT_TRUE(lines.WaitFor(L"Connecting to Kestrune service"));
  std::this_thread::sleep_for(milliseconds(1500));
  messenger.Stop();
  EXPECT_TRUE(messenger.Join(seconds(30)));
  const auto got = lines.Get();
  ASSERT_GE(got.size(), 2u);
  EXPECT_NE(got[1], L".");  // the error's own text
  // One attempt a second, not a flood.
  EXPECT_LE(got.size(), 4u);
}

TEST(MessengerTrim, DropsOneTrailingControlCharacter) {
  EXPECT_EQ(PipeControlMessenger::Trimmed(L"a\r\n"), L"a\r");
  EXPECT_EQ(PipeControlMessenger::Trimmed(L"a\t"), L"a");
  EXPECT_EQ(PipeControlMessenger::Trimmed(L"a "), L"a ");
  EXPECT_EQ(PipeControlMessenger::Trimmed(L""), L"");
  // The service escapes controls; their escapes reach the view as they came.
  EXPECT_EQ(PipeControlMessenger::Trimmed(L"[Error]>> \\x1B[31mRED\\x0D"), L"[Error]>> \\x1B[31mRED\\x0D");
}

}  // namespace
