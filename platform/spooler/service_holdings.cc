/*
 * Keeps the store's service_held table, the pieces of disk data the service holds for accounts, in
 * step with the disk and with delivered jobs. ChangeHoldings runs each public change as one
 * administrator-only write transaction. HoldForAccount and ReleaseHeldFiles record and forget
 * pieces, and ForgetVanishedHoldings drops pieces whose data is gone. NoteDeliveryTaken and
 * NoteDeliveryEnded run inside the despooler's own transactions: they make a zero-byte piece at
 * place 0 named by the job's delivery key, then either give it the job's size or remove it.
 */
#include "platform/spooler/service_holdings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include <set>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/spooler/caller.h"
#include "platform/spooler/confirmation.h"
#include "platform/spooler/store.h"
#include "platform/text.h"

namespace platform::spooler {
namespace {

// Runs change(db) in a write transaction of the store, for administrators.
template <class Change>
win::DWORD ChangeHoldings(Change&& change) {
  // The caller is checked before the store is touched, so a refusal costs no transaction.
  if (!CurrentCaller().administrator) return FailWith(win::ERROR_ACCESS_DENIED);
  sqlite3* db = Db();
  if (db == nullptr) return StoreFailure();
  WriteTransaction txn(db);
  // A false from change skips the commit; any failure here, the change's own included, is reported
  // as StoreFailure.
  if (!txn.ok() || !change(db) || !txn.Commit()) return StoreFailure();
  return win::ERROR_SUCCESS;
}

constexpr char kDeliveredPrefix[] = "delivery:";

// Tests for the same prefix as kDeliveredPrefix, at position 0 only.
bool IsDeliveredPiece(const std::wstring& file) { return file.rfind(L"delivery:", 0) == 0; }

// The file's size; -1 when it is gone. A file that cannot be looked at for
// another reason holds all its pieces still.
std::int64_t FileSize(const std::wstring& file) {
  struct stat info;
  if (stat(ToUtf8(file).c_str(), &info) == 0) return static_cast<std::int64_t>(info.st_size);
  // INT64_MAX makes every piece of a file that stat fails on for another reason fit, so none of
  // them is forgotten.
  return errno == ENOENT || errno == ENOTDIR ? -1 : INT64_MAX;
}

// The delivery key of the job; empty for no such job.
std::wstring KeyOf(sqlite3* db, std::int64_t job_id) {
  Statement find(db, "SELECT submitted FROM jobs WHERE id = ?1");
  find.Bind(1, job_id);
  if (find.Step() != SQLITE_ROW) return {};
  // With no such job the key is empty, so the piece's name is the prefix alone.
  return DeliveryKey(static_cast<std::uint32_t>(job_id), find.Int(0));
}

}  // namespace

win::DWORD HoldForAccount(const std::string& file, std::uint64_t at, const std::wstring& account,
                          std::uint64_t bytes) {
  return ChangeHoldings([&](sqlite3* db) {
    // Forgotten and added again, so that the triggers take the old piece
    // out of its account's total and put the new one in.
    Statement forget(db, "DELETE FROM service_held WHERE file = ?1 AND at = ?2");
    forget.Bind(1, FromUtf8(file)).Bind(2, static_cast<std::int64_t>(at));
    if (!forget.Run()) return false;
    // Zero bytes ends after the delete, leaving the place unrecorded.
    if (bytes == 0) return true;
    Statement add(db, "INSERT INTO service_held(file, at, account, bytes) VALUES(?1, ?2, ?3, ?4)");
    add.Bind(1, FromUtf8(file)).Bind(2, static_cast<std::int64_t>(at));
    add.Bind(3, account).Bind(4, static_cast<std::int64_t>(bytes));
    return add.Run();
  });
}

win::DWORD ReleaseHeldFile(const std::string& file) { return ReleaseHeldFiles({file}); }

win::DWORD ReleaseHeldFiles(const std::vector<std::string>& files) {
  return ChangeHoldings([&](sqlite3* db) {
    for (const std::string& file : files) {
      Statement forget(db, "DELETE FROM service_held WHERE file = ?1");
      forget.Bind(1, FromUtf8(file));
      if (!forget.Run()) return false;
    }
    return true;
  });
}

win::DWORD ForgetVanishedHoldings(const std::vector<std::wstring>& queued, std::size_t* forgotten) {
  if (forgotten != nullptr) *forgotten = 0;
  return ChangeHoldings([&](sqlite3* db) {
    std::set<std::wstring> held_here;
    // A delivered piece counts as present when its key is queued at the service or belongs to any
    // job still in the store.
    for (const std::wstring& key : queued) held_here.insert(FromUtf8(DeliveredPiece(key)));
    Statement jobs(db, "SELECT id, submitted FROM jobs");
    while (jobs.Step() == SQLITE_ROW) {
      held_here.insert(FromUtf8(
          DeliveredPiece(DeliveryKey(static_cast<std::uint32_t>(jobs.Int(0)), jobs.Int(1)))));
    }
    std::vector<std::pair<std::wstring, std::int64_t>> vanished;
    Statement pieces(db, "SELECT file, at, bytes FROM service_held ORDER BY file");
    std::wstring file;
    std::int64_t size = -1;
    while (pieces.Step() == SQLITE_ROW) {
      // Rows come sorted by file, so each file's size is looked up once; the empty name forces the
      // lookup on the first row.
      if (pieces.Text(0) != file || file.empty()) {
        file = pieces.Text(0);
        size = IsDeliveredPiece(file) ? (held_here.count(file) != 0 ? INT64_MAX : -1) : FileSize(file);
      }
      // A piece whose end passes the size goes. For example, a piece at 100 of 50 bytes in a
      // 120-byte file ends at 150, so it is dropped; a size of -1 drops every piece.
      if (pieces.Int(1) + pieces.Int(2) > size) vanished.emplace_back(file, pieces.Int(1));
    }
    // Deletions wait until the scan of service_held has finished.
    for (const auto& [path, at] : vanished) {
      Statement forget(db, "DELETE FROM service_held WHERE file = ?1 AND at = ?2");
      forget.Bind(1, path).Bind(2, at);
      if (!forget.Run()) return false;
    }
    if (forgotten != nullptr) *forgotten = vanished.size();
    return true;
  });
}

std::string DeliveredPiece(const std::wstring& delivery_key) {
  return kDeliveredPrefix + ToUtf8(delivery_key);
}

bool NoteDeliveryTaken(sqlite3* db, std::int64_t job_id) {
  // A piece there already (a copy sent again of a job the service holds)
  // keeps its size.
  Statement add(db,
                "INSERT OR IGNORE INTO service_held(file, at, account, bytes) "
                "SELECT ?1, 0, account, 0 FROM jobs WHERE id = ?2");
  // When no job has that id, the SELECT yields no row and nothing is inserted.
  add.Bind(1, FromUtf8(DeliveredPiece(KeyOf(db, job_id)))).Bind(2, job_id);
  return add.Run();
}

bool NoteDeliveryEnded(sqlite3* db, std::int64_t job_id, bool taken_now) {
  const std::wstring piece = FromUtf8(DeliveredPiece(KeyOf(db, job_id)));
  if (taken_now) {
    Statement size(db,
                   "UPDATE service_held SET bytes = (SELECT size FROM jobs WHERE id = ?2) "
                   "WHERE file = ?1 AND at = 0");
    size.Bind(1, piece).Bind(2, job_id);
    return size.Run();
  }
  // Only a piece still of zero bytes is removed, so one already sized by an earlier send keeps its
  // size.
  Statement forget(db, "DELETE FROM service_held WHERE file = ?1 AND at = 0 AND bytes = 0");
  forget.Bind(1, piece);
  return forget.Run();
}

}  // namespace platform::spooler
