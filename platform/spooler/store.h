// The spooler's SQLite store (spooler.db below the state root).
//
// One connection per thread and root, opened on first use (or taken over
// from a thread that ended) with its prepared statements kept; the schema is
// created and the built-in monitors, ports and drivers are seeded by whichever
// process opens a root first. Writers take the database's write lock at the
// start of their transaction (BEGIN IMMEDIATE), so a read-modify-write never
// interleaves with another process's; readers see a consistent snapshot (WAL).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/sqlite_connection.h"
#include "platform/writer_gate.h"
#include "platform/winerror.h"

namespace platform::spooler {

// The folder of the queued jobs' data, below the root.
std::string JobDataFolder();
std::string JobDataPath(std::uint32_t job_id);
// The despooler's lock and wake-up FIFO.
std::string DespoolerLockPath();
std::string DespoolerWakePath();

// The calling thread's connection to the current root's store; null with the
// last error set when it cannot be opened.
sqlite3* Db();

// A prepared statement; texts are bound and read as UTF-8. On the thread's
// connection (Db()) it is kept prepared for the next use of the same SQL.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& Bind(int index, const std::wstring& text);
  Statement& Bind(int index, std::int64_t value);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  // Runs to completion; true when it finished without error.
  [[nodiscard]] bool Run();
  void Reset();

  std::wstring Text(int column) const;
  std::int64_t Int(int column) const;
  bool IsNull(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  SqliteConnection* connection_ = nullptr;  // the statement's keeper, if any
};

// A write transaction: begun immediately, rolled back unless committed. The
// thread's outermost one passes the store's writer gate first, in the given
// lane (platform/writer_gate.h), and leaves it when it ends. The despooler's
// go in the first lane: while one of them waits, no queued job goes out.
class WriteTransaction {
 public:
  explicit WriteTransaction(sqlite3* db, GateLane lane = GateLane::kOrdinary);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  bool ok() const { return began_; }
  [[nodiscard]] bool Commit();

 private:
  sqlite3* db_;
  bool began_ = false;
  bool done_ = false;
  std::optional<WriterGate> gate_;
};

// A read transaction: one consistent view for several statements.
class ReadTransaction {
 public:
  explicit ReadTransaction(sqlite3* db);
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  sqlite3* db_;
  bool began_ = false;
};

// The store failed: ERROR_GEN_FAILURE-like number for a SQLite failure.
win::DWORD StoreFailure();

std::int64_t NowMs();

}  // namespace platform::spooler
