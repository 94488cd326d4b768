#include "platform/spooler/service_holdings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/spooler/caller.h"
#include "platform/spooler/store.h"
#include "platform/text.h"

namespace platform::spooler {
namespace {

// Runs change(db) in a write transaction of the store, for administrators.
// In the first lane, as the despooler's: a received job's charge stands
// between its data and its confirmation, so the printer's next job waits
// for it.
template <class Change>
win::DWORD ChangeHoldings(Change&& change) {
  if (!CurrentCaller().administrator) return FailWith(win::ERROR_ACCESS_DENIED);
  sqlite3* db = Db();
  if (db == nullptr) return StoreFailure();
  WriteTransaction txn(db, GateLane::kFirst);
  if (!txn.ok() || !change(db) || !txn.Commit()) return StoreFailure();
  return win::ERROR_SUCCESS;
}

// The file's size; -1 when it is gone. A file that cannot be looked at for
// another reason holds all its pieces still.
std::int64_t FileSize(const std::wstring& file) {
  struct stat info;
  if (stat(ToUtf8(file).c_str(), &info) == 0) return static_cast<std::int64_t>(info.st_size);
  return errno == ENOENT || errno == ENOTDIR ? -1 : INT64_MAX;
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

win::DWORD ForgetVanishedHoldings(std::size_t* forgotten) {
  if (forgotten != nullptr) *forgotten = 0;
  return ChangeHoldings([&](sqlite3* db) {
    std::vector<std::pair<std::wstring, std::int64_t>> vanished;
    Statement pieces(db, "SELECT file, at, bytes FROM service_held ORDER BY file");
    std::wstring file;
    std::int64_t size = -1;
    while (pieces.Step() == SQLITE_ROW) {
      if (pieces.Text(0) != file || file.empty()) {
        file = pieces.Text(0);
        size = FileSize(file);
      }
      if (pieces.Int(1) + pieces.Int(2) > size) vanished.emplace_back(file, pieces.Int(1));
    }
    for (const auto& [path, at] : vanished) {
      Statement forget(db, "DELETE FROM service_held WHERE file = ?1 AND at = ?2");
      forget.Bind(1, path).Bind(2, at);
      if (!forget.Run()) return false;
    }
    if (forgotten != nullptr) *forgotten = vanished.size();
    return true;
  });
}

}  // namespace platform::spooler
