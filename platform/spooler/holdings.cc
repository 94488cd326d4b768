/*
 * Reads and rebuilds the per-account totals of held bytes that the triggers of holdings.h keep.
 * RecountHoldings rebuilds held_by_account from settled jobs and the service's pieces.
 * HeldByAccount adds the live sizes of an account's spooling jobs to its settled total.
 * HeldByOthers sums every other account's total.
 */
#include "platform/spooler/holdings.h"

#include <sys/stat.h>

namespace platform::spooler {

bool RecountHoldings(sqlite3* db) {
  return Statement(db, "DELETE FROM held_by_account").Run() &&
         Statement(db,
                   "INSERT INTO held_by_account(account, bytes) SELECT account, SUM(bytes) FROM "
                   "(SELECT account, size AS bytes FROM jobs WHERE (status & 8) = 0 "
                   "UNION ALL SELECT account, bytes FROM service_held) GROUP BY account")
             .Run();
}

std::uint64_t HeldByAccount(sqlite3* db, const std::wstring& account, std::int64_t except) {
  // The total and the jobs being spooled from one view: a job that ends its
  // spooling meanwhile counts once.
  ReadTransaction view(db);
  Statement settled(db,
                    "SELECT COALESCE((SELECT bytes FROM held_by_account WHERE account = ?1), 0) - "
                    "COALESCE((SELECT size FROM jobs WHERE id = ?2 AND account = ?1 "
                    "AND (status & 8) = 0), 0)");
  settled.Bind(1, account).Bind(2, except);
  // The settled total, less the excepted job's size when that job is settled and belongs to this
  // account; with no total row it starts from zero.
  std::int64_t held = settled.Step() == SQLITE_ROW ? settled.Int(0) : 0;
  Statement spooling(db,
                     "SELECT id, size FROM jobs WHERE account = ?1 AND (status & 8) != 0 "
                     "AND id != ?2");
  spooling.Bind(1, account).Bind(2, except);
  while (spooling.Step() == SQLITE_ROW) {
    struct stat data;
    const bool found = stat(JobDataPath(static_cast<std::uint32_t>(spooling.Int(0))).c_str(), &data) == 0;
    // A spooling job whose data file cannot be looked at is counted at its recorded size instead.
    held += found ? static_cast<std::int64_t>(data.st_size) : spooling.Int(1);
  }
  // A negative sum comes out as zero rather than wrapping to a huge unsigned value.
  return held > 0 ? static_cast<std::uint64_t>(held) : 0;
}

std::uint64_t HeldByOthers(sqlite3* db, const std::wstring& account) {
  // Each account's total is clamped at zero before summing, so one negative total cannot lower the
  // others.
  Statement others(db, "SELECT COALESCE(SUM(MAX(bytes, 0)), 0) FROM held_by_account WHERE account != ?1");
  others.Bind(1, account);
  const std::int64_t held = others.Step() == SQLITE_ROW ? others.Int(0) : 0;
  return held > 0 ? static_cast<std::uint64_t>(held) : 0;
}

}  // namespace platform::spooler
