// Refused connections: one line per account and minute, with the count of
// the rest, on a clock the test moves.
#include "platform/refusal_log.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

using platform::RefusalLog;

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

class RefusalLogTest : public ::testing::Test {
 protected:
  std::string Refuse(uid_t uid, const std::wstring& pipe = L"P") {
    const auto line = log_.Refuse(uid, pipe);
    return line ? platform::ToUtf8(*line) : std::string();
  }
  std::vector<std::string> Flush() {
    std::vector<std::string> lines;
    for (const std::wstring& line : log_.Flush()) lines.push_back(platform::ToUtf8(line));
    return lines;
  }

  Time now_{std::chrono::hours(1)};
  RefusalLog log_{[this] { return now_; }};
};

TEST_F(RefusalLogTest, AnAccountGetsOneLineAMinuteWithTheCountOfTheRest) {
  EXPECT_EQ(log_.UntilDue(), std::nullopt);
  EXPECT_EQ(Refuse(1001), "Refused a connection to P from user id 1001");
  EXPECT_EQ(log_.UntilDue(), std::nullopt) << "nothing counted yet";
  now_ += 10s;
  for (int i = 0; i < 311999; ++i) EXPECT_EQ(Refuse(1001, i % 2 ? L"Q" : L"P"), "");
  EXPECT_EQ(log_.UntilDue(), std::chrono::milliseconds(50s));
  now_ += 49s;
  EXPECT_EQ(Flush(), std::vector<std::string>{}) << "the minute is not over";
  now_ += 1s;
  EXPECT_EQ(log_.UntilDue(), 0ms);
  EXPECT_EQ(Flush(), std::vector<std::string>{"Refused 311999 more connections from user id 1001 "
                                              "in the last minute, the last to P"});
  EXPECT_EQ(log_.UntilDue(), std::nullopt);

  // The count started the next minute: refusals in it are counted too.
  now_ += 30s;
  EXPECT_EQ(Refuse(1001), "");
  now_ += 30s;
  EXPECT_EQ(Flush(), std::vector<std::string>{"Refused 1 more connections from user id 1001 "
                                              "in the last minute, the last to P"});
  // A minute without refusals forgets the account; the next one is a first.
  now_ += 60s;
  EXPECT_EQ(Flush(), std::vector<std::string>{});
  EXPECT_EQ(Refuse(1001), "Refused a connection to P from user id 1001");
}

TEST_F(RefusalLogTest, AccountsAreCountedApart) {
  EXPECT_EQ(Refuse(1001), "Refused a connection to P from user id 1001");
  now_ += 20s;
  EXPECT_EQ(Refuse(1002, L"Q"), "Refused a connection to Q from user id 1002");
  EXPECT_EQ(Refuse(1001), "");
  EXPECT_EQ(Refuse(1002), "");
  EXPECT_EQ(Refuse(1002), "");
  EXPECT_EQ(log_.UntilDue(), std::chrono::milliseconds(40s)) << "the earlier account's minute";
  now_ += 40s;
  EXPECT_EQ(Flush(), std::vector<std::string>{"Refused 1 more connections from user id 1001 "
                                              "in the last minute, the last to P"});
  EXPECT_EQ(log_.UntilDue(), std::chrono::milliseconds(20s));
  now_ += 20s;
  EXPECT_EQ(Flush(), std::vector<std::string>{"Refused 2 more connections from user id 1002 "
                                              "in the last minute, the last to P"});
}

// Without a Flush (no listener was idle to call it), the refusal after the
// minute says the count, itself included, and starts the next minute.
TEST_F(RefusalLogTest, ARefusalAfterTheMinuteSaysTheCountNoFlushSaid) {
  EXPECT_NE(Refuse(1001), "");
  EXPECT_EQ(Refuse(1001), "");
  now_ += 61s;
  EXPECT_EQ(Refuse(1001, L"R"),
            "Refused 2 more connections from user id 1001 in the last minute, the last to R");
  EXPECT_EQ(log_.UntilDue(), std::nullopt);
  now_ += 59s;
  EXPECT_EQ(Refuse(1001), "");
  now_ += 1s;
  EXPECT_EQ(Refuse(1001),
            "Refused 2 more connections from user id 1001 in the last minute, the last to P");
  // A minute over with nothing counted: the next refusal is a first line.
  now_ += 60s;
  EXPECT_EQ(Refuse(1001), "Refused a connection to P from user id 1001");
}

// The spooler's refusals of documents for want of disk space name the
// account, the printer and the reason, and are counted apart from the same
// account's refused connections, whatever their reasons.
TEST_F(RefusalLogTest, DocumentsRefusedForDiskSpaceAreCountedApartFromConnections) {
  const auto spool = [&](const std::wstring& account, const std::wstring& printer,
                         const std::wstring& reason = L"the disk is full") {
    const auto line = log_.RefuseSpooling(account, printer, reason);
    return line ? platform::ToUtf8(*line) : std::string();
  };
  EXPECT_EQ(spool(L"alice", L"Office", L"its jobs hold 24 MiB, as much as one account may hold now"),
            "Refused to spool a document of user alice to Office: its jobs hold 24 MiB, as much "
            "as one account may hold now");
  EXPECT_EQ(Refuse(1001), "Refused a connection to P from user id 1001");
  EXPECT_EQ(spool(L"bob", L"Office", L"the disk is held by other accounts' jobs"),
            "Refused to spool a document of user bob to Office: the disk is held by other "
            "accounts' jobs");
  now_ += 30s;
  EXPECT_EQ(spool(L"alice", L"Office"), "");
  EXPECT_EQ(spool(L"alice", L"Lab"), "");
  EXPECT_EQ(Refuse(1001), "");
  now_ += 30s;
  EXPECT_EQ(Flush(), (std::vector<std::string>{
                         "Refused 1 more connections from user id 1001 in the last minute, the "
                         "last to P",
                         "Refused 2 more documents of user alice for want of disk space in the "
                         "last minute, the last to Lab"}));
}

}  // namespace
