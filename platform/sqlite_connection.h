// A SQLite connection that keeps its prepared statements, and the per-thread
// connections of a store that outlive their threads.
//
// Opening a store and preparing its statements cost more than running the
// one-row statements the stores mostly run, and the service starts a thread
// for every job it receives. So a statement, once prepared, stays with its
// connection, and a connection whose thread ends waits in its store's pool
// for the next thread instead of being closed.
//
// Invariants:
// - A connection is used by one thread at a time: a thread's own until the
//   thread ends, then the pool's, then the next thread's.
// - A statement handed out by Acquire is in use by one caller until Release;
//   the same SQL in use twice at once gets two statements.
// - A connection opened before a fork() is never used, nor closed, by the
//   child: closing it there could release the parent's locks.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/lock.h"

namespace platform {

class SqliteConnection {
 public:
  // Takes ownership of db, opened on path in this process.
  SqliteConnection(std::string path, sqlite3* db);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  sqlite3* db() const { return db_; }
  const std::string& path() const { return path_; }
  // False in a child process of the one that opened the connection.
  bool OwnedByThisProcess() const;
  // False once the store file was removed or replaced since the open.
  bool StillOnItsFile() const;

  // A statement for sql: an idle prepared one, or a new one; null when sql
  // does not prepare.
  sqlite3_stmt* Acquire(std::string_view sql);
  // Resets the statement and clears its bindings for its next use.
  void Release(sqlite3_stmt* statement);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::string path_;
  sqlite3* db_;
  pid_t pid_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  // Idle statements by their SQL; statements in use are listed in busy_ so
  // that Release files them under their text.
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>, Hash, std::equal_to<>> idle_;
  std::unordered_map<sqlite3_stmt*, const std::string*> busy_;
};

// The connections of one store: the calling thread's, opened on first use
// (or taken from the idle ones), kept while the thread lives and then
// handed back. Declare one per store with static storage duration.
class SqliteConnections {
 public:
  // open makes a connection to a store file, or returns null with the last
  // error set.
  using Opener = std::function<sqlite3*(const std::string& path)>;
  explicit SqliteConnections(Opener open);

  // The calling thread's connection to path (another path closes the
  // thread's connection first); null with the last error set.
  SqliteConnection* Get(const std::string& path);
  // The calling thread's connection, or null.
  SqliteConnection* Current();

 private:
  struct Slot;
  Slot& ThreadSlot();
  std::unique_ptr<SqliteConnection> TakeIdle(const std::string& path);
  void GiveBack(std::unique_ptr<SqliteConnection> connection);

  Opener open_;
  Mutex mutex_;
  std::vector<std::unique_ptr<SqliteConnection>> idle_ GUARDED_BY(mutex_);
};

// Makes a store's file, when there is none, with the administrators' group
// and kSharedFileMode (root.h). SQLite gives a store's -wal and -shm files
// the mode of the store itself, so the store has its mode before SQLite
// first opens it; one made by SQLite would have the umask's. Call it before
// every open of the store.
//
// A store that is there is only looked at, never opened: closing any
// descriptor of a file drops every POSIX lock the process holds on it,
// SQLite's included, and a connection that lost its locks lets another
// program's connection take itself for the last one when it closes, and
// remove the write-ahead log and its shared memory under this one. The file
// made here is new, and no thread of the process opens it before its
// maker's descriptor is closed: the look and the making are one step
// between the process's threads.
void CreateStoreFile(const std::string& path);

}  // namespace platform
