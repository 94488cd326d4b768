#include "platform/sqlite_connection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <utility>

#include "platform/root.h"

namespace platform {
namespace {

// Enough for every statement a store runs; SQL beyond it (none is built
// from values) is prepared for each use rather than kept without bound.
constexpr std::size_t kMaxStatementTexts = 128;
// Idle connections kept per store: more threads than this rarely end at once.
constexpr std::size_t kMaxIdle = 16;

}  // namespace

SqliteConnection::SqliteConnection(std::string path, sqlite3* db)
    : path_(std::move(path)), db_(db), pid_(getpid()) {
  struct stat info;
  if (stat(path_.c_str(), &info) == 0) {
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
}

SqliteConnection::~SqliteConnection() {
  if (!OwnedByThisProcess()) return;  // the parent's: abandoned, see the header
  for (auto& entry : idle_) {
    for (sqlite3_stmt* statement : entry.second) sqlite3_finalize(statement);
  }
  for (auto& entry : busy_) sqlite3_finalize(entry.first);
  sqlite3_close_v2(db_);
}

bool SqliteConnection::OwnedByThisProcess() const { return pid_ == getpid(); }

bool SqliteConnection::StillOnItsFile() const {
  struct stat info;
  return stat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
}

sqlite3_stmt* SqliteConnection::Acquire(std::string_view sql) {
  assert(OwnedByThisProcess());
  auto found = idle_.find(sql);
  if (found == idle_.end() && idle_.size() < kMaxStatementTexts) {
    found = idle_.emplace(std::string(sql), std::vector<sqlite3_stmt*>()).first;
  }
  sqlite3_stmt* statement = nullptr;
  if (found != idle_.end() && !found->second.empty()) {
    statement = found->second.back();
    found->second.pop_back();
  } else if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                found != idle_.end() ? SQLITE_PREPARE_PERSISTENT : 0, &statement,
                                nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  busy_.emplace(statement, found != idle_.end() ? &found->first : nullptr);
  return statement;
}

void SqliteConnection::Release(sqlite3_stmt* statement) {
  if (statement == nullptr) return;
  auto found = busy_.find(statement);
  // Only a statement Acquire handed out, and once.
  assert(found != busy_.end());
  const std::string* sql = found != busy_.end() ? found->second : nullptr;
  if (found != busy_.end()) busy_.erase(found);
  if (sql == nullptr) {
    sqlite3_finalize(statement);
    return;
  }
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  idle_.find(*sql)->second.push_back(statement);
}

// A thread's connections, one per store it used, handed back when it ends.
struct SqliteConnections::Slot {
  std::vector<std::pair<SqliteConnections*, std::unique_ptr<SqliteConnection>>> held;
  ~Slot() {
    for (auto& entry : held) {
      if (entry.second) entry.first->GiveBack(std::move(entry.second));
    }
  }
};

SqliteConnections::SqliteConnections(Opener open) : open_(std::move(open)) {}

SqliteConnections::Slot& SqliteConnections::ThreadSlot() {
  thread_local Slot slot;
  return slot;
}

SqliteConnection* SqliteConnections::Current() {
  for (auto& entry : ThreadSlot().held) {
    if (entry.first != this) continue;
    if (entry.second && !entry.second->OwnedByThisProcess()) {
      (void)entry.second.release();  // the parent's: see the header
    }
    return entry.second.get();
  }
  return nullptr;
}

SqliteConnection* SqliteConnections::Get(const std::string& path) {
  SqliteConnection* current = Current();
  if (current != nullptr && current->path() == path) return current;
  Slot& slot = ThreadSlot();
  std::unique_ptr<SqliteConnection>* mine = nullptr;
  for (auto& entry : slot.held) {
    if (entry.first == this) mine = &entry.second;
  }
  if (mine == nullptr) {
    slot.held.emplace_back(this, nullptr);
    mine = &slot.held.back().second;
  }
  mine->reset();
  *mine = TakeIdle(path);
  if (!*mine) {
    sqlite3* db = open_(path);
    if (db == nullptr) return nullptr;
    *mine = std::make_unique<SqliteConnection>(path, db);
  }
  return mine->get();
}

// An idle connection to path; one whose file has gone since (a store made
// anew under the same name) is closed rather than handed out.
std::unique_ptr<SqliteConnection> SqliteConnections::TakeIdle(const std::string& path) {
  std::unique_ptr<SqliteConnection> connection;
  {
    MutexLock lock(mutex_);
    for (auto it = idle_.begin(); it != idle_.end(); ++it) {
      if ((*it)->path() == path && (*it)->OwnedByThisProcess()) {
        connection = std::move(*it);
        idle_.erase(it);
        break;
      }
    }
  }
  if (connection && !connection->StillOnItsFile()) connection.reset();
  return connection;
}

void SqliteConnections::GiveBack(std::unique_ptr<SqliteConnection> connection) {
  if (!connection->OwnedByThisProcess()) {
    (void)connection.release();
    return;
  }
  MutexLock lock(mutex_);
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(connection));
}

void CreateStoreFile(const std::string& path) {
  static auto* making = new Mutex;  // outlives every thread
  MutexLock lock(*making);
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return;
  // An empty file is a valid new database. One made by another process
  // meanwhile is kept (ERROR_FILE_EXISTS), and a failure left to SQLite's
  // open, which reports it.
  (void)CreateRootFile(path, {}, kSharedFileMode);
}

}  // namespace platform
