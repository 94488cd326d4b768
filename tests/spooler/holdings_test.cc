// What an account's jobs hold on the disk, by the running totals of
// holdings.h, through the lives of its jobs and of what the print service
// holds for it, and across a store made before the totals were kept.
#include "platform/spooler/holdings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/spooler/caller.h"
#include "platform/spooler/confirmation.h"
#include "platform/spooler/service_holdings.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/store.h"
#include "platform/text.h"
#include "tests/spooler/spooler_helpers.h"
#include "tests/support/temp_root.h"

namespace kttest {
namespace {

class HoldingsTest : public RootTest {
 protected:
  void SetUp() override {
    AddPrinterOn(L"P", L"nul");
    PausePrinter(L"P");
  }

  static std::uint64_t Held(const std::wstring& account, win::DWORD except = 0) {
    return sp::HeldByAccount(sp::Db(), account, except);
  }

  // A job of the account, `size` bytes, queued.
  static win::DWORD Print(const std::wstring& account, std::size_t size) {
    const sp::Caller caller{account, false};
    sp::ActingFor acting(caller);
    OpenedPrinter p(L"P", sp::PRINTER_ACCESS_USE);
    const std::string data(size, 'x');
    win::DWORD job = 0;
    EXPECT_EQ(sp::StartDocPrinter(p.get(), sp::DocInfo1{L"doc", L"", L"", 0, L""}, &job), 0u);
    EXPECT_EQ(sp::WritePrinter(p.get(), data.data(), data.size(), nullptr), 0u);
    EXPECT_EQ(sp::EndDocPrinter(p.get()), 0u);
    return job;
  }

  static void Control(win::DWORD job, win::DWORD command) {
    OpenedPrinter p(L"P");
    ASSERT_EQ(sp::SetJobCommand(p.get(), job, command), 0u);
  }
};

TEST_F(HoldingsTest, AnAccountsHoldingsFollowItsJobsThroughTheirLives) {
  const win::DWORD first = Print(L"alice", 1000);
  const win::DWORD second = Print(L"alice", 2000);
  (void)Print(L"bob", 100);
  EXPECT_EQ(Held(L"alice"), 3000u);
  EXPECT_EQ(Held(L"alice", first), 2000u);
  EXPECT_EQ(Held(L"bob"), 100u);
  EXPECT_EQ(Held(L"carol"), 0u);

  // A document being spooled holds its data file as it is now, whether or
  // not its size was recorded at a page's end, and once when it is queued.
  {
    const sp::Caller alice{L"alice", false};
    sp::ActingFor acting(alice);
    OpenedPrinter p(L"P", sp::PRINTER_ACCESS_USE);
    win::DWORD growing = 0;
    ASSERT_EQ(sp::StartDocPrinter(p.get(), sp::DocInfo1{L"growing", L"", L"", 0, L""}, &growing), 0u);
    const std::string piece(500, 'g');
    ASSERT_EQ(sp::WritePrinter(p.get(), piece.data(), piece.size(), nullptr), 0u);
    EXPECT_EQ(Held(L"alice"), 3500u);
    EXPECT_EQ(Held(L"alice", growing), 3000u);
    ASSERT_EQ(sp::StartPagePrinter(p.get()), 0u);
    ASSERT_EQ(sp::WritePrinter(p.get(), piece.data(), piece.size(), nullptr), 0u);
    ASSERT_EQ(sp::EndPagePrinter(p.get()), 0u);
    EXPECT_EQ(Held(L"alice"), 4000u);
    ASSERT_EQ(sp::EndDocPrinter(p.get()), 0u);
    EXPECT_EQ(Held(L"alice"), 4000u);
    EXPECT_EQ(Held(L"alice", growing), 3000u);
  }

  // What changes a job's state or fields but not its data changes nothing.
  Control(first, sp::JOB_CONTROL_PAUSE);
  Control(first, sp::JOB_CONTROL_RESUME);
  {
    OpenedPrinter p(L"P");
    sp::JobInfo2 job;
    ASSERT_EQ(sp::GetJob(p.get(), second, &job), 0u);
    job.document = L"renamed";
    job.user_name = L"bob";
    ASSERT_EQ(sp::SetJob(p.get(), second, job), 0u);
  }
  EXPECT_EQ(Held(L"alice"), 4000u);
  EXPECT_EQ(Held(L"bob"), 100u) << "a job is charged to its account, not to the name it shows";

  Control(second, sp::JOB_CONTROL_DELETE);
  EXPECT_EQ(Held(L"alice"), 2000u);
  {
    OpenedPrinter p(L"P");
    ASSERT_EQ(sp::SetPrinterCommand(p.get(), sp::PRINTER_CONTROL_PURGE), 0u);
  }
  EXPECT_EQ(Held(L"alice"), 0u);
  EXPECT_EQ(Held(L"bob"), 0u);
}

// What the print service holds for accounts counts in their totals beside
// their jobs, piece by piece, until it is let go: recording a piece again
// changes nothing, recording it for another account moves it there.
TEST_F(HoldingsTest, WhatTheServiceHoldsCountsForItsAccountsUntilLetGo) {
  (void)Print(L"alice", 1000);
  const std::string spool = root_.File("spool.tmp");
  const std::string held = root_.File("held");
  ASSERT_EQ(sp::HoldForAccount(spool, 0, L"alice", 3000), 0u);
  ASSERT_EQ(sp::HoldForAccount(held, 0, L"alice", 100), 0u);
  ASSERT_EQ(sp::HoldForAccount(held, 100, L"bob", 200), 0u);
  EXPECT_EQ(Held(L"alice"), 4100u);
  EXPECT_EQ(Held(L"bob"), 200u);
  EXPECT_EQ(sp::HeldByOthers(sp::Db(), L"alice"), 200u);
  EXPECT_EQ(sp::HeldByOthers(sp::Db(), L"bob"), 4100u);

  ASSERT_EQ(sp::HoldForAccount(held, 0, L"alice", 100), 0u);
  EXPECT_EQ(Held(L"alice"), 4100u) << "recorded twice, counted once";
  ASSERT_EQ(sp::HoldForAccount(held, 0, L"carol", 100), 0u);
  EXPECT_EQ(Held(L"alice"), 4000u);
  EXPECT_EQ(Held(L"carol"), 100u);
  ASSERT_EQ(sp::HoldForAccount(held, 100, L"bob", 0), 0u);
  EXPECT_EQ(Held(L"bob"), 0u);

  // Counted afresh, the totals are the same.
  {
    sp::WriteTransaction txn(sp::Db());
    ASSERT_TRUE(txn.ok());
    ASSERT_TRUE(sp::RecountHoldings(sp::Db()));
    ASSERT_TRUE(txn.Commit());
  }
  EXPECT_EQ(Held(L"alice"), 4000u);
  EXPECT_EQ(Held(L"carol"), 100u);

  ASSERT_EQ(sp::ReleaseHeldFile(spool), 0u);
  ASSERT_EQ(sp::ReleaseHeldFile(held), 0u);
  ASSERT_EQ(sp::ReleaseHeldFile(held), 0u);
  EXPECT_EQ(Held(L"alice"), 1000u);
  EXPECT_EQ(Held(L"carol"), 0u);
}

// A job the despooler delivers to the service counts for its account all
// the way: in the spooler until the end that the service confirmed, then as
// the service's piece until the service is done with it. A service done
// before the despooler recorded the end leaves nothing; a send that failed
// leaves the job alone counting.
TEST_F(HoldingsTest, AJobDeliveredToTheServiceCountsUntilTheServiceIsDoneWithIt) {
  const auto step = [](const std::function<bool(sqlite3*)>& change) {
    sp::WriteTransaction txn(sp::Db());
    ASSERT_TRUE(txn.ok());
    ASSERT_TRUE(change(sp::Db()));
    ASSERT_TRUE(txn.Commit());
  };
  const auto piece_of = [](win::DWORD job) {
    sp::JobInfo2 info;
    OpenedPrinter p(L"P");
    EXPECT_EQ(sp::GetJob(p.get(), job, &info), 0u);
    return sp::DeliveredPiece(sp::DeliveryKey(job, info.submitted_ms));
  };
  const auto end_of = [&](win::DWORD job, bool taken_now) {
    step([&](sqlite3* db) {
      sp::Statement gone(db, "DELETE FROM jobs WHERE id = ?1");
      gone.Bind(1, static_cast<std::int64_t>(job));
      return sp::NoteDeliveryEnded(db, job, taken_now) && (!taken_now || gone.Run());
    });
  };
  for (const bool service_first : {false, true}) {
    SCOPED_TRACE(service_first ? "the service done first" : "the end recorded first");
    const win::DWORD job = Print(L"alice", 1000);
    const std::string piece = piece_of(job);
    step([&](sqlite3* db) { return sp::NoteDeliveryTaken(db, job); });
    EXPECT_EQ(Held(L"alice"), 1000u) << "taken, not yet confirmed: once";
    if (service_first) ASSERT_EQ(sp::ReleaseHeldFile(piece), 0u);
    end_of(job, true);
    EXPECT_EQ(Held(L"alice"), service_first ? 0u : 1000u);
    ASSERT_EQ(sp::ReleaseHeldFile(piece), 0u);
    EXPECT_EQ(Held(L"alice"), 0u);
  }

  const win::DWORD failed = Print(L"alice", 1000);
  step([&](sqlite3* db) { return sp::NoteDeliveryTaken(db, failed); });
  end_of(failed, false);
  EXPECT_EQ(Held(L"alice"), 1000u);

  // At the service's start: a piece of a job the service still queues
  // stays, one of a job it no longer holds goes, and one whose job the
  // spooler still holds stays.
  const win::DWORD queued = Print(L"bob", 300), done = Print(L"bob", 200);
  const std::string queued_piece = piece_of(queued), done_piece = piece_of(done);
  for (const win::DWORD job : {queued, done}) {
    step([&](sqlite3* db) { return sp::NoteDeliveryTaken(db, job); });
    end_of(job, true);
  }
  EXPECT_EQ(Held(L"bob"), 500u);
  const std::wstring queued_key = platform::FromUtf8(queued_piece.substr(queued_piece.find(':') + 1));
  ASSERT_EQ(sp::ForgetVanishedHoldings({queued_key}), 0u);
  EXPECT_EQ(Held(L"bob"), 300u);
  step([&](sqlite3* db) { return sp::NoteDeliveryTaken(db, failed); });
  ASSERT_EQ(sp::ForgetVanishedHoldings({}), 0u);
  EXPECT_EQ(Held(L"bob"), 0u);
  EXPECT_EQ(Held(L"alice"), 1000u) << "the job the spooler holds counts, its piece stays";
}

// At the service's start, the pieces whose data an end of the service took
// away (a file removed, emptied or cut short, a part charged but never
// appended) are forgotten; what the disk still holds stays counted.
TEST_F(HoldingsTest, PiecesTheDiskNoLongerHoldsAreForgotten) {
  const std::string held = root_.File("held");
  WriteFileBytes(held, std::string(1000, 'h'));
  ASSERT_EQ(sp::HoldForAccount(held, 0, L"alice", 600), 0u);
  ASSERT_EQ(sp::HoldForAccount(held, 600, L"bob", 400), 0u);
  ASSERT_EQ(sp::HoldForAccount(held, 1000, L"alice", 50), 0u);
  ASSERT_EQ(sp::HoldForAccount(root_.File("gone"), 0, L"bob", 10), 0u);
  std::size_t forgotten = 0;
  ASSERT_EQ(sp::ForgetVanishedHoldings({}, &forgotten), 0u);
  EXPECT_EQ(forgotten, 2u);
  EXPECT_EQ(Held(L"alice"), 600u);
  EXPECT_EQ(Held(L"bob"), 400u);
  ASSERT_EQ(sp::ForgetVanishedHoldings({}, &forgotten), 0u);
  EXPECT_EQ(forgotten, 0u);

  ASSERT_EQ(truncate(held.c_str(), 700), 0);
  ASSERT_EQ(sp::ForgetVanishedHoldings({}, &forgotten), 0u);
  EXPECT_EQ(forgotten, 1u);
  EXPECT_EQ(Held(L"alice"), 600u);
  EXPECT_EQ(Held(L"bob"), 0u);
  ASSERT_EQ(unlink(held.c_str()), 0);
  ASSERT_EQ(sp::ForgetVanishedHoldings({}, &forgotten), 0u);
  EXPECT_EQ(Held(L"alice"), 0u);
}

// A store an older build made has jobs but no totals (or totals that jobs
// written since went past): the build that opens it counts them afresh.
TEST_F(HoldingsTest, AStoreMadeBeforeTheTotalsIsCountedWhenOpened) {
  (void)Print(L"alice", 1000);
  sqlite3* db = sp::Db();
  for (const char* sql : {"DROP TRIGGER held_job_added", "DROP TRIGGER held_job_removed",
                          "DROP TRIGGER held_job_changed", "DROP TABLE held_by_account",
                          "UPDATE meta SET value = 'an older schema' WHERE key = 'schema'"}) {
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  (void)Print(L"alice", 2000);
  // Another thread's connection opens the store anew.
  std::uint64_t held = 0;
  std::thread([&] { held = Held(L"alice"); }).join();
  EXPECT_EQ(held, 3000u);
  (void)Print(L"alice", 4000);
  EXPECT_EQ(Held(L"alice"), 7000u);
}

}  // namespace
}  // namespace kttest
