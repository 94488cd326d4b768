#include "common/actions/accumulate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/actions/actionlist.h"
#include "common/actions/failover.h"
#include "common/files.h"
#include "common/stringtools.h"
#include "common/ports.h"
#include "platform/registry.h"
#include "platform/spooler/holdings.h"
#include "platform/spooler/store.h"
#include "tests/outputactions/action_test_support.h"

namespace {

namespace sp = platform::spooler;
using kttest::ImmutableFile;
using kttest::SeenJob;

class AccumulateTest : public kttest::ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    accumulate_.children().Add(std::make_shared<kttest::Recorder>(&seen_));
  }

  // Runs one job of the given pages and bytes through the action.
  std::string Hold(int pages, const std::string& bytes, const std::wstring& document = L"doc",
                   int copies = 1) {
    auto job = NewJob(bytes, document);
    SetJobLong(job.Get(), &Ijob::put_TotalPages, pages);
    SetJobLong(job.Get(), &Ijob::put_Copies, copies);
    kttest::LogCapture log;
    accumulate_.Run(job.Get(), false);
    // After a trigger the job is back as it arrived.
    EXPECT_EQ(JobLong(job.Get(), &Ijob::get_TotalPages), pages);
    EXPECT_EQ(JobLong(job.Get(), &Ijob::get_Copies), copies);
    EXPECT_EQ(JobText(job.Get(), &Ijob::get_DocumentName), document);
    EXPECT_EQ(kttest::ReadFileBytes(platform::ToUtf8(JobText(job.Get(), &Ijob::get_PrintFilePath))), bytes);
    return log.Text();
  }

  std::string HeldFile() { return platform::ToUtf8(accumulate_.GetAccumulatedFilePath()); }
  bool Holding() { return access(HeldFile().c_str(), F_OK) == 0; }

  // Moves the held file's last write into the past.
  void AgeHeldFile(int seconds) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, HeldFile().c_str(), times, 0), 0);
  }

  Accumulate accumulate_;
  std::vector<SeenJob> seen_;
};

TEST_F(AccumulateTest, PageTriggerFiresExactlyAtTheThreshold) {
  accumulate_.SetFileSizeTriggerEnabled(true);
  accumulate_.SetFileSize(10);
  Hold(3, "one;");
  Hold(2, "two;", L"doc", 2);  // 2 pages x 2 copies
  Hold(2, "three;");
  EXPECT_TRUE(seen_.empty());
  EXPECT_EQ(accumulate_.GetPageCount(), 9u);
  EXPECT_EQ(ReadRegistryString(accumulate_.Uid() + L"-documentname"), L"doc");

  const std::string log = Hold(1, "four;", L"last");
  EXPECT_NE(log.find("Accumulating print job from user: alice"), std::string::npos);
  EXPECT_NE(log.find("Accumulate maximum file size reached, job triggered."), std::string::npos);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].data, "one;two;three;four;");
  EXPECT_EQ(seen_[0].pages, 10);
  EXPECT_EQ(seen_[0].copies, 1);
  EXPECT_EQ(seen_[0].size, 19);
  EXPECT_EQ(seen_[0].document, L"last");
  // Released: nothing held any more.
  EXPECT_FALSE(Holding());
  EXPECT_EQ(accumulate_.GetPageCount(), 0u);
  EXPECT_EQ(ReadRegistryString(accumulate_.Uid() + L"-documentname"), L"");
}

// Each held job's data counts in its own account's share of the disk, also
// where the held jobs came from several accounts, until the release lets go
// of all of it.
TEST_F(AccumulateTest, EachHeldJobCountsForItsAccountUntilTheRelease) {
  accumulate_.SetFileSizeTriggerEnabled(true);
  accumulate_.SetFileSize(4);
  const auto held = [](const wchar_t* account) { return sp::HeldByAccount(sp::Db(), account, 0); };
  for (const auto& [account, bytes] : {std::pair{L"alice", "1234"}, std::pair{L"bob", "123456"},
                                       std::pair{L"alice", "12"}}) {
    auto job = NewJob(bytes);
    SetJobAccount(job.Get(), account);
    kttest::LogCapture log;
    accumulate_.Run(job.Get(), false);
  }
  EXPECT_TRUE(seen_.empty());
  EXPECT_EQ(held(L"alice"), 6u);
  EXPECT_EQ(held(L"bob"), 6u);
  Hold(1, "fourth");
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(held(L"alice"), 0u);
  EXPECT_EQ(held(L"bob"), 0u);
}

TEST_F(AccumulateTest, PageCountsDoNotWrapAround) {
  // 2^30 pages x 4 copies is 0 in 32-bit arithmetic.
  accumulate_.SetFileSizeTriggerEnabled(true);
  accumulate_.SetFileSize(1000);
  Hold(1 << 30, "big;", L"doc", 4);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].pages, INT32_MAX);
}

TEST_F(AccumulateTest, MegabyteTriggerCountsWholeMegabytes) {
  accumulate_.SetFileSizeTriggerEnabled(true);
  accumulate_.SetFileSizeUnit(1);
  accumulate_.SetFileSize(1);
  // One byte short of a megabyte holds; the byte that completes it fires.
  Hold(1, std::string((1 << 20) - 1, 'm'));
  EXPECT_TRUE(seen_.empty());
  Hold(1, "b");
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].size, 1 << 20);

  seen_.clear();
  const std::string half(600 * 1024, 'a');
  Hold(1, half);
  EXPECT_TRUE(seen_.empty());
  Hold(1, half);
  ASSERT_EQ(seen_.size(), 1u);
  // The joined job's size is its real byte count.
  EXPECT_EQ(seen_[0].size, 2 * 600 * 1024);
}

TEST_F(AccumulateTest, DocumentNameSearchIncludesEveryHeldJob) {
  accumulate_.SetSearchTriggerEnabled(true);
  accumulate_.SetSearchTriggerText(L"END");
  Hold(1, "a", L"page 1");
  Hold(1, "b", L"ending");  // case-sensitive
  EXPECT_TRUE(seen_.empty());
  const std::string log = Hold(1, "c", L"batch END");
  EXPECT_NE(log.find("Accumulate search text found, job triggered."), std::string::npos);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].data, "abc");
}

TEST_F(AccumulateTest, ContentSearchMatchesUtf8AndAcrossBlocks) {
  accumulate_.SetSearchTriggerEnabled(true);
  accumulate_.SetSearchType(1);
  accumulate_.SetSearchTriggerText(L"Grüße");
  Hold(1, "nothing here");
  EXPECT_TRUE(seen_.empty());
  Hold(1, "say Gr\xC3\xBC\xC3\x9F" "e");
  ASSERT_EQ(seen_.size(), 1u);

  // A match split by the search's 1 MiB blocks.
  seen_.clear();
  accumulate_.SetSearchTriggerText(L"%%EOJ");
  Hold(1, std::string((1 << 20) - 2, 'x') + "%%");
  EXPECT_TRUE(seen_.empty());
  Hold(1, "EOJ");
  EXPECT_EQ(seen_.size(), 1u);
}

TEST_F(AccumulateTest, EmptyContentSearchTextNeverFires) {
  accumulate_.SetSearchTriggerEnabled(true);
  accumulate_.SetSearchType(1);
  Hold(1, "anything");
  EXPECT_TRUE(seen_.empty());
}

TEST_F(AccumulateTest, TimeoutCountsFromTheLastHeldJob) {
  EXPECT_EQ(accumulate_.GetTimeout(), kNoTimeout);
  accumulate_.SetTimeoutTriggerEnabled(true);
  EXPECT_EQ(accumulate_.GetTimeout(), kNoTimeout) << "nothing held";
  Hold(2, "held;", L"first", 1);
  Hold(3, "more;", L"second", 1);
  const std::uint32_t wait = accumulate_.GetTimeout();
  EXPECT_LE(wait, 30000u);
  EXPECT_GT(wait, 25000u);
  accumulate_.OnTimeout();  // not due: nothing happens
  EXPECT_TRUE(seen_.empty());

  AgeHeldFile(31);
  EXPECT_EQ(accumulate_.GetTimeout(), 0u);
  const long serial_before = StringToLong(ReadRegistryString(L"SerialNumber"));
  {
    kttest::LogCapture log;
    accumulate_.OnTimeout();
    EXPECT_NE(log.Text().find("Accumulate timeout"), std::string::npos);
  }
  ASSERT_EQ(seen_.size(), 1u);
  const SeenJob& joined = seen_[0];
  EXPECT_EQ(joined.data, "held;more;");
  EXPECT_EQ(joined.pages, 5);
  EXPECT_EQ(joined.copies, 1);
  EXPECT_EQ(joined.size, 10);
  EXPECT_EQ(joined.datatype, L"RAW");
  EXPECT_EQ(joined.document, L"second");
  EXPECT_EQ(joined.user, L"alice");
  EXPECT_EQ(joined.machine, L"\\\\desk");
  EXPECT_EQ(joined.printer, L"Virtual");
  EXPECT_NE(joined.serial, 0);
  EXPECT_NE(joined.serial, serial_before);
  EXPECT_FALSE(Holding());
  EXPECT_EQ(accumulate_.GetTimeout(), kNoTimeout);
}

TEST_F(AccumulateTest, TimeoutOffNeverFires) {
  Hold(1, "held");
  AgeHeldFile(3600);
  EXPECT_EQ(accumulate_.GetTimeout(), kNoTimeout);
  accumulate_.OnTimeout();
  EXPECT_TRUE(seen_.empty());
  EXPECT_TRUE(Holding());
}

TEST_F(AccumulateTest, TimeoutFailuresAreLoggedAndRetriedAPeriodLater) {
  accumulate_.SetTimeoutTriggerEnabled(true);
  Hold(1, "held");
  AgeHeldFile(60);
  // The job object cannot be made: the release fails before the children.
  ASSERT_TRUE(win::SUCCEEDED(platform::com::UnregisterServer(JobServerPath())));
  {
    kttest::LogCapture log;
    EXPECT_NO_THROW(accumulate_.OnTimeout());
    EXPECT_NE(log.Text().find("[Error]"), std::string::npos);
  }
  EXPECT_TRUE(seen_.empty());
  EXPECT_TRUE(Holding());
  EXPECT_GT(accumulate_.GetTimeout(), 25000u) << "tried again one time-out later, not at once";

  // Without a RawFolder the time-out cannot even be computed.
  platform::registry::Key key;
  ASSERT_EQ(platform::registry::Key::Open(platform::registry::Hive::LocalMachine, platform::registry::kProductKey,
                                          &key),
            0u);
  ASSERT_EQ(key.DeleteValue(L"RawFolder"), 0u);
  kttest::LogCapture log;
  EXPECT_EQ(accumulate_.GetTimeout(), kNoTimeout);
  EXPECT_NO_THROW(accumulate_.OnTimeout());
  EXPECT_NE(log.Text().find("[Error]"), std::string::npos);
}

TEST_F(AccumulateTest, HeldDataThatCannotBeRemovedIsReleasedOnlyOnce) {
  accumulate_.SetTimeoutTriggerEnabled(true);
  Hold(1, "held");
  AgeHeldFile(60);
  ImmutableFile stuck(HeldFile());
  if (!stuck.ok()) GTEST_SKIP() << "cannot make a file immutable here";
  {
    kttest::LogCapture log;
    accumulate_.OnTimeout();
    EXPECT_NE(log.Text().find("[Error]Accumulate could not remove the held file"), std::string::npos);
  }
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(sp::HeldByOthers(sp::Db(), L"-"), 4u) << "the disk still holds it, and it counts";
  // The same data is not released again at the next wake-up.
  EXPECT_EQ(accumulate_.GetTimeout(), kNoTimeout);
  accumulate_.OnTimeout();
  EXPECT_EQ(seen_.size(), 1u);
}

TEST_F(AccumulateTest, TimeoutsReachTheMainLoopOnlyThroughTimeoutActions) {
  auto nested = [](auto parent) {
    auto accumulate = std::make_shared<Accumulate>();
    accumulate->SetTimeoutTriggerEnabled(true);
    parent->children().Add(accumulate);
    return std::pair(parent, accumulate);
  };
  // Hold something for each, so each has a time-out of its own.
  auto [group, in_group] = nested(std::make_shared<ActionList>());
  auto [failover, in_failover] = nested(std::make_shared<FailOver>());
  for (auto* accumulate : {in_group.get(), in_failover.get()}) {
    auto job = NewJob("x");
    kttest::LogCapture log;
    accumulate->Run(job.Get(), false);
  }
  EXPECT_LE(group->GetTimeout(), 30000u);
  Actions list;
  list.Add(failover);
  EXPECT_EQ(list.GetTimeout(), kNoTimeout) << "Failover is no time-out action";

  // The global lists never fire by time; a port's list does.
  Ports ports;
  ports.Before().children().Add(group);
  ports.After().children().Add(group);
  EXPECT_EQ(ports.GetTimeout(), kNoTimeout);
}

TEST_F(AccumulateTest, SummaryNamesTheEnabledTriggers) {
  struct Case {
    bool timeout, size, search;
    const wchar_t* summary;
  } cases[] = {
      {false, false, false, L"Trigger on "},
      {true, false, false, L"Trigger on timeout"},
      {true, false, true, L"Trigger on timeout and search text"},
      {false, true, true, L"Trigger on file size and search text"},
      {true, true, true, L"Trigger on timeout, file size and search text"},
  };
  for (const Case& c : cases) {
    Accumulate a;
    a.SetTimeoutTriggerEnabled(c.timeout);
    a.SetFileSizeTriggerEnabled(c.size);
    a.SetSearchTriggerEnabled(c.search);
    EXPECT_EQ(a.GetSummary(), c.summary);
  }
}

}  // namespace
