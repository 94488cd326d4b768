// What each account's jobs hold on the disk: the one answer the share of
// the disk (spool_room.h) asks for, at the cost of one look whatever the
// account's queue holds.
//
// An account's jobs hold, in every state (queued, paused, spooling,
// printing), what their data takes: a job being spooled its data file as
// it is now, any other job its recorded size. The recorded sizes are summed
// as they change: the store keeps a running total per account
// (held_by_account) beside the jobs, which triggers on the jobs table update
// in the transaction that adds, changes or removes a job, whichever program
// writes it. Jobs being spooled are left out of the totals (their sizes are
// recorded only now and then while they grow) and are looked at one by one:
// an account has few at a time (session.h bounds those of the spooler's
// socket).
//
// A job is charged to its account (the jobs' account column), never to the
// name it shows (user_name).
//
// What the print service holds for accounts after the spooler let their
// jobs go counts as well (service_holdings.h): its pieces (service_held,
// a place in a file of the service's and the bytes from there) are summed
// into the same totals by their own triggers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/spooler/store.h"

namespace platform::spooler {

// The running totals, their triggers and the index of the jobs being
// spooled, made with the store's schema after the jobs table has all its
// columns. Statements made with IF NOT EXISTS: running them again changes
// nothing.
inline constexpr const char* kHoldingsSchema = R"sql(
CREATE TABLE IF NOT EXISTS held_by_account(
  account TEXT PRIMARY KEY, bytes INTEGER NOT NULL) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS jobs_spooling_by_account ON jobs(account) WHERE (status & 8) != 0;
CREATE TRIGGER IF NOT EXISTS held_job_added AFTER INSERT ON jobs
  WHEN (NEW.status & 8) = 0 AND NEW.size != 0
BEGIN
  INSERT INTO held_by_account(account, bytes) VALUES(NEW.account, NEW.size)
    ON CONFLICT(account) DO UPDATE SET bytes = bytes + excluded.bytes;
END;
CREATE TRIGGER IF NOT EXISTS held_job_removed AFTER DELETE ON jobs
  WHEN (OLD.status & 8) = 0 AND OLD.size != 0
BEGIN
  UPDATE held_by_account SET bytes = bytes - OLD.size WHERE account = OLD.account;
END;
CREATE TRIGGER IF NOT EXISTS held_job_changed AFTER UPDATE OF status, size, account ON jobs
  WHEN (OLD.status & 8) != (NEW.status & 8) OR OLD.size != NEW.size OR OLD.account != NEW.account
BEGIN
  UPDATE held_by_account SET bytes = bytes - OLD.size
    WHERE account = OLD.account AND (OLD.status & 8) = 0;
  INSERT INTO held_by_account(account, bytes) SELECT NEW.account, NEW.size
    WHERE (NEW.status & 8) = 0
    ON CONFLICT(account) DO UPDATE SET bytes = bytes + excluded.bytes;
END;
CREATE TABLE IF NOT EXISTS service_held(
  file TEXT NOT NULL, at INTEGER NOT NULL, account TEXT NOT NULL, bytes INTEGER NOT NULL,
  PRIMARY KEY(file, at)) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS service_held_added AFTER INSERT ON service_held
BEGIN
  INSERT INTO held_by_account(account, bytes) VALUES(NEW.account, NEW.bytes)
    ON CONFLICT(account) DO UPDATE SET bytes = bytes + excluded.bytes;
END;
CREATE TRIGGER IF NOT EXISTS service_held_removed AFTER DELETE ON service_held
BEGIN
  UPDATE held_by_account SET bytes = bytes - OLD.bytes WHERE account = OLD.account;
END;
CREATE TRIGGER IF NOT EXISTS service_held_changed AFTER UPDATE OF bytes ON service_held
BEGIN
  UPDATE held_by_account SET bytes = bytes - OLD.bytes + NEW.bytes WHERE account = NEW.account;
END;
)sql";

// Counts every account's total afresh from its jobs and the service's pieces. The store's schema is
// made by whichever build opens it, older ones too, and jobs written before
// the triggers existed count once they do. Inside a write transaction.
[[nodiscard]] bool RecountHoldings(sqlite3* db);

// What the account's jobs hold on the disk, the job `except` left out.
std::uint64_t HeldByAccount(sqlite3* db, const std::wstring& account, std::int64_t except);

// What every other account's jobs hold, their documents being spooled left
// out: a look at each account's total, for the words of a refusal alone.
std::uint64_t HeldByOthers(sqlite3* db, const std::wstring& account);

}  // namespace platform::spooler
