// Job reception driven directly: a listener of this process receives what
// the test sends into its pipe, as the despooler would.
#include <fcntl.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/file.h"
#include "platform/pipe.h"
#include "platform/spooler/spooler.h"
#include "service/namedpipelistener.h"
#include "tests/service/service_harness.h"
#include "tests/support/wait.h"

namespace kttest {
namespace {

namespace sp = platform::spooler;
using namespace std::chrono_literals;

const std::wstring kPort = L"\\\\.\\pipe\\com.kestrune.port\\P";

class ReceptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.AddVirtualPrinter("P");
    (void)sp::StartSpooler();
    ASSERT_NO_FATAL_FAILURE(env_.QueuePrintingJob("P", "job", bytes_));
  }

  // Whether a spool file holds some of the job: the listener has it open.
  bool SpoolFileFilling() const {
    for (const auto& name : ServiceRoot::List(env_.SpoolFolder())) {
      std::error_code error;
      const auto size = std::filesystem::file_size(env_.SpoolFolder() + "/" + name, error);
      if (!error && size > 0) return true;
    }
    return false;
  }

  // A second descriptor of the spool file the listener is filling, sharing
  // its open file and so its lock: what a child the service spawns holds
  // from its fork until its exec, outliving the listener's own.
  platform::FileHandle CopyOfSpoolDescriptor() const {
    const auto folder = std::filesystem::canonical(env_.SpoolFolder());
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const auto target = std::filesystem::read_symlink(entry.path(), error);
      if (error || target.parent_path() != folder) continue;
      return platform::FileHandle(fcntl(std::stoi(entry.path().filename()), F_DUPFD_CLOEXEC, 0));
    }
    return platform::FileHandle();
  }

  // Connects as the despooler and sends the job's first half; *copy is a
  // second descriptor of the spool file the listener fills with it.
  void SendFirstHalf(std::unique_ptr<platform::PipeConnection>* connection,
                     platform::FileHandle* copy) {
    platform::PipeOptions options;
    options.access = platform::PipeAccess::LocalUsers;
    ASSERT_TRUE(WaitFor([&] {
      return platform::PipeConnect(kPort, options, connection) == 0;
    }, 20s));
    std::size_t written = 0;
    ASSERT_TRUE((*connection)->Write(bytes_.data(), half_, &written));
    ASSERT_TRUE(WaitFor([&] { return SpoolFileFilling(); }, 20s));
    *copy = CopyOfSpoolDescriptor();
    ASSERT_TRUE(copy->valid());
  }

  ServiceRoot env_;
  const std::string bytes_ = Pattern(1 << 20, 5);
  const std::size_t half_ = bytes_.size() / 2;
};

// A job that is not queued takes its spool file with it, also while a child
// the service spawned just then still holds a copy of the file's descriptor,
// whose lock refuses a deletion through the file layer: cut off midway, and
// whole but with no queue folder to publish it in.
TEST_F(ReceptionTest, AJobNotQueuedLeavesNoSpoolFileWhileAChildHoldsItsDescriptor) {
  NamedPipeListener listener(kPort);
  ASSERT_TRUE(listener.StartThread(true));
  {
    SCOPED_TRACE("cut off midway");
    std::unique_ptr<platform::PipeConnection> connection;
    platform::FileHandle copy;
    ASSERT_NO_FATAL_FAILURE(SendFirstHalf(&connection, &copy));
    connection.reset();
    ASSERT_TRUE(env_.WaitForLog("the incomplete job is discarded")) << env_.LogText();
    EXPECT_EQ(ServiceRoot::List(env_.SpoolFolder()), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("no queue folder");
    std::unique_ptr<platform::PipeConnection> connection;
    platform::FileHandle copy;
    ASSERT_NO_FATAL_FAILURE(SendFirstHalf(&connection, &copy));
    const std::string away = env_.QueueFolder() + ".away";
    std::filesystem::rename(env_.QueueFolder(), away);
    std::size_t written = 0;
    ASSERT_TRUE(connection->Write(bytes_.data() + half_, bytes_.size() - half_, &written));
    shutdown(connection->WaitDescriptor(), SHUT_WR);
    // The listener drops the connection unconfirmed once the job is given up.
    std::string answer;
    char buffer[64];
    std::size_t count = 0;
    while (connection->Read(buffer, sizeof buffer, &count)) answer.append(buffer, count);
    EXPECT_EQ(answer, "");
    EXPECT_EQ(ServiceRoot::List(env_.SpoolFolder()), std::vector<std::string>{});
    std::filesystem::rename(away, env_.QueueFolder());
  }
  EXPECT_EQ(ServiceRoot::List(env_.QueueFolder()), std::vector<std::string>{});
}

}  // namespace
}  // namespace kttest
