// What a started program inherits of its starter: its standard descriptors
// and what its start hands it on purpose, nothing else. A program the
// service starts runs as root or as a Run As account, so a descriptor of the
// service that reached it would give it a store, a socket or another job's
// spool file. Three places keep them away: platform::Process (every program
// an action or the distiller starts), the service's start, and ktspoold's
// start.
//
// The starter holds each kind of descriptor the service holds: a spooler
// connection, a job pipe, the log feed and a spool file. Each must be
// close-on-exec; and since code or a library that left one inheritable
// would go unseen so, the starter also holds an inheritable copy of each, at
// numbers from kFirstCopy up, for the place itself to keep back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/pipe.h"
#include "platform/process.h"
#include "platform/service_control.h"
#include "platform/spooler/despooler_lock.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"
#include "service/serverpipe.h"
#include "tests/spooler/spooler_helpers.h"
#include "tests/support/descriptors.h"
#include "tests/support/temp_root.h"

namespace kttest {
namespace {

namespace svc = platform::svc;

// Far above what the starter and the started programs open of their own.
constexpr int kFirstCopy = 500;

// A listing as the started programs print it (descriptors.h).
std::vector<OpenDescriptor> ParseListing(const std::string& lines) {
  std::vector<OpenDescriptor> descriptors;
  std::istringstream in(lines);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    descriptors.push_back({std::stoi(line), line.find(" cloexec") != std::string::npos});
  }
  return descriptors;
}

struct StartingPlace {
  const char* name;
  // Starts a program there and lists the descriptors it holds; the root's
  // folder takes what the program writes.
  std::function<std::vector<OpenDescriptor>(const TempRoot&)> start;
  // Besides 0, 1 and 2.
  std::vector<int> passed_on_purpose;
};

// Names the row in the test's output.
void PrintTo(const StartingPlace& place, std::ostream* out) { *out << place.name; }

class DescriptorInheritance : public RootTest, public ::testing::WithParamInterface<StartingPlace> {
 protected:
  void SetUp() override {
    const std::wstring port = kPipePrefix + L"Leak";
    Hold("a spooler connection", [&] {
      AddPrinterOn(L"Leak", port);
      printer_ = std::make_unique<OpenedPrinter>(L"Leak");
      ASSERT_EQ(printer_->error(), 0u);
    });
    Hold("a job pipe", [&] {
      ASSERT_EQ(ServePipePort(port, &job_pipe_), 0u);
      ASSERT_EQ(platform::PipeConnect(port, platform::PipeOptions(), &job_sender_), 0u);
      ASSERT_EQ(job_pipe_->Connect(), 0u);
    });
    Hold("the log feed", [&] {
      log_feed_ = std::make_unique<ServerPipe>();
      platform::PipeOptions options;
      options.type = platform::PipeType::Message;
      ASSERT_EQ(platform::PipeConnect(kLogPipeName, options, &log_reader_), 0u);
      log_feed_->Send(L"a line the reader is taken for");
    });
    Hold("a spool file", [&] {
      sp::DocInfo1 doc;
      doc.document_name = L"being spooled";
      win::DWORD job = 0;
      ASSERT_EQ(sp::StartDocPrinter(printer_->get(), doc, &job), 0u);
      ASSERT_EQ(sp::WritePrinter(printer_->get(), "data", 4, nullptr), 0u);
    });
  }

  // Closing a copy of the store's descriptors would drop the POSIX locks
  // SQLite holds on the file, which belong to the process, not to a
  // descriptor: another connection could then take the store for unused
  // and reset the shared memory this one still maps. So the copies only
  // stop being inheritable at the end, and go with the process.
  void TearDown() override {
    for (const int copy : copies_) fcntl(copy, F_SETFD, FD_CLOEXEC);
  }

  // A descriptor of this process by its number and its file: a number
  // may be given again to another file (a store of an earlier root closed,
  // this root's opened).
  static std::tuple<int, dev_t, ino_t> Identity(int number) {
    struct stat st {};
    fstat(number, &st);
    return {number, st.st_dev, st.st_ino};
  }
  static std::set<std::tuple<int, dev_t, ino_t>> Identities() {
    std::set<std::tuple<int, dev_t, ino_t>> all;
    for (const OpenDescriptor& d : OpenDescriptors()) all.insert(Identity(d.number));
    return all;
  }

  // Runs open, which opens one kind of descriptor. Whatever it opened must
  // be close-on-exec, and gets an inheritable copy.
  void Hold(const char* kind, const std::function<void()>& open) {
    SCOPED_TRACE(kind);
    if (HasFatalFailure()) return;
    const std::set<std::tuple<int, dev_t, ino_t>> before = Identities();
    open();
    if (HasFatalFailure()) return;
    int opened = 0;
    for (const OpenDescriptor& d : OpenDescriptors()) {
      if (d.number >= kFirstCopy || before.count(Identity(d.number)) != 0) continue;
      ++opened;
      EXPECT_TRUE(d.close_on_exec) << "descriptor " << d.number << " is not close-on-exec";
      const int copy = fcntl(d.number, F_DUPFD, kFirstCopy);
      ASSERT_GE(copy, kFirstCopy);
      copies_.push_back(copy);
    }
    EXPECT_GT(opened, 0) << "nothing was opened";
  }

  std::unique_ptr<OpenedPrinter> printer_;
  std::unique_ptr<platform::PipeServer> job_pipe_;
  std::unique_ptr<platform::PipeConnection> job_sender_;
  std::unique_ptr<ServerPipe> log_feed_;
  std::unique_ptr<platform::PipeConnection> log_reader_;
  std::vector<int> copies_;
};

TEST_P(DescriptorInheritance, TheStartedProgramHoldsOnlyWhatItIsGiven) {
  ASSERT_FALSE(copies_.empty());
  const StartingPlace& place = GetParam();
  const std::vector<OpenDescriptor> held = place.start(root_);
  ASSERT_FALSE(held.empty()) << "no listing";

  // What an exec handed on; the program's own descriptors are close-on-exec.
  std::vector<int> inherited;
  for (const OpenDescriptor& d : held) {
    if (!d.close_on_exec) inherited.push_back(d.number);
    // A copy marked close-on-exec instead of closed would stay open in a
    // program that never execs again.
    EXPECT_LT(d.number, kFirstCopy) << "the starter's descriptor " << d.number << " reached the program";
  }
  std::vector<int> expected = {0, 1, 2};
  expected.insert(expected.end(), place.passed_on_purpose.begin(), place.passed_on_purpose.end());
  EXPECT_EQ(inherited, expected) << DescriptorLines(held);
}

std::vector<OpenDescriptor> StartThroughProcess(const TempRoot&) {
  platform::StartOptions options;
  options.capture_stdout = true;
  auto child = platform::Process::Start(BinDir() + "/kt_process_child", {"fds"}, options);
  if (child == nullptr) {
    ADD_FAILURE() << "the program did not start";
    return {};
  }
  std::string listing;
  while (child->WaitForExitOrOutput(60000, &listing) == platform::Process::WaitResult::kOutput) {
  }
  return ParseListing(listing);
}

std::vector<OpenDescriptor> StartAsTheService(const TempRoot& root) {
  const std::wstring name = L"Test Service";
  svc::ServiceConfig config;
  // "fail": it ends as soon as it has started.
  config.binary_path = L"\"" + platform::FromUtf8(BinDir() + "/svc_test_program") + L"\" fail";
  config.display_name = L"Test";
  EXPECT_EQ(svc::CreateService(name, config), win::ERROR_SUCCESS);
  const std::string listing = root.File("descriptors");
  ScopedEnvironment record("SVC_TEST_DESCRIPTORS", listing);
  // The program lists its descriptors before its start is answered.
  EXPECT_EQ(svc::StartServiceProcess(name), win::ERROR_SUCCESS);
  return ParseListing(ReadFileBytes(listing));
}

std::vector<OpenDescriptor> StartKtspoold(const TempRoot&) {
  EXPECT_FALSE(sp::DespoolerRunning());
  EXPECT_TRUE(sp::StartSpooler());
  const pid_t ktspoold = sp::DespoolerNamed();
  EXPECT_GT(ktspoold, 0);
  return ktspoold > 0 ? OpenDescriptors(ktspoold) : std::vector<OpenDescriptor>();
}

INSTANTIATE_TEST_SUITE_P(
    Places, DescriptorInheritance,
    ::testing::Values(StartingPlace{"Process", &StartThroughProcess, {}},
                      // The pipe on which the program answers its start.
                      StartingPlace{"ServiceStart", &StartAsTheService, {3}},
                      StartingPlace{"Ktspoold", &StartKtspoold, {}}),
    [](const ::testing::TestParamInfo<StartingPlace>& info) { return info.param.name; });

}  // namespace
}  // namespace kttest
