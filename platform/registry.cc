// The registry store keeps every key and value in one SQLite database below
// the state root. Each thread uses a connection of its own (SQLite
// connections are not to be shared between threads without care), with its
// prepared statements; it is handed to a later thread when the thread ends
// (platform/sqlite_connection.h) and reopened when the root changes. WAL mode
// with a busy time-out lets several processes read and write at once; every
// change is one statement or one transaction, so a reader never sees half a
// change.
#include "platform/registry.h"

#include <sqlite3.h>

#include <memory>

#include "platform/error.h"
#include "platform/root.h"
#include "platform/sqlite_connection.h"
#include "platform/sqlite_error.h"
#include "platform/text.h"

namespace platform::registry {
namespace {

constexpr int kBusyTimeoutMs = 30000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys ("
    "  id INTEGER PRIMARY KEY,"
    "  hive INTEGER NOT NULL,"
    "  path TEXT NOT NULL COLLATE NOCASE,"
    "  UNIQUE (hive, path));"
    "CREATE TABLE IF NOT EXISTS vals ("
    "  key_id INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL,"
    "  data BLOB,"
    "  PRIMARY KEY (key_id, name));";

// Opens the store, making its tables when they are missing.
sqlite3* OpenStore(const std::string& path) {
  InitializeRoot();
  // The administrators' group (the root's) writes the store too.
  CreateStoreFile(path);
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(raw);
    SetLastError(win::ERROR_CANTOPEN);
    return nullptr;
  }
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  sqlite3_exec(raw, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr);
  if (const int result = sqlite3_exec(raw, kSchema, nullptr, nullptr, nullptr); result != SQLITE_OK) {
    const int detail = sqlite3_extended_errcode(raw);
    sqlite3_close_v2(raw);
    SetLastError(SqliteWriteError(detail, win::ERROR_REGISTRY_IO_FAILED));
    return nullptr;
  }
  return raw;
}

SqliteConnections& Connections() {
  static auto* connections = new SqliteConnections(OpenStore);  // outlives every thread
  return *connections;
}

// The calling thread's connection for the current root, or null (last error
// set).
SqliteConnection* Connection() { return Connections().Get(RootFile("registry.db")); }

sqlite3* Db() {
  SqliteConnection* connection = Connection();
  return connection != nullptr ? connection->db() : nullptr;
}

// A statement in use; handed back to its connection when it goes.
struct StmtReleaser {
  void operator()(sqlite3_stmt* s) const {
    if (SqliteConnection* connection = Connections().Current()) connection->Release(s);
  }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtReleaser>;

// The statement for sql on the calling thread's connection (db).
Stmt Prepare(sqlite3* db, const char* sql) {
  SqliteConnection* connection = Connections().Current();
  if (connection == nullptr || connection->db() != db) return Stmt(nullptr);
  return Stmt(connection->Acquire(sql));
}

void BindText(sqlite3_stmt* s, int index, const std::string& text) {
  sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// "A\\B\" -> "A\B": no empty components, no leading or trailing separator.
std::string NormalizePath(const std::wstring& path) {
  std::string out;
  std::string utf8 = ToUtf8(path);
  std::size_t i = 0;
  while (i < utf8.size()) {
    std::size_t j = utf8.find('\\', i);
    if (j == std::string::npos) j = utf8.size();
    if (j > i) {
      if (!out.empty()) out += '\\';
      out.append(utf8, i, j - i);
    }
    i = j + 1;
  }
  return out;
}

// Runs a writing statement: ERROR_SUCCESS, or the failure with the last
// error set (a full disk as ERROR_DISK_FULL).
win::DWORD StepWrite(sqlite3_stmt* s) {
  const int result = sqlite3_step(s);
  if (result == SQLITE_DONE) return win::ERROR_SUCCESS;
  return FailWith(SqliteWriteError(result, win::ERROR_REGISTRY_IO_FAILED));
}

// The id of hive\path, or 0 when it does not exist.
sqlite3_int64 FindKey(sqlite3* db, Hive hive, const std::string& path) {
  Stmt s = Prepare(db, "SELECT id FROM keys WHERE hive = ? AND path = ?");
  sqlite3_bind_int(s.get(), 1, static_cast<int>(hive));
  BindText(s.get(), 2, path);
  return sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : 0;
}

// Runs fn(db, key id) on an existing key.
template <typename Fn>
win::DWORD WithKey(Hive hive, const std::wstring& path, Fn fn) {
  sqlite3* db = Db();
  if (db == nullptr) return GetLastError();
  const sqlite3_int64 id = FindKey(db, hive, NormalizePath(path));
  if (id == 0) return FailWith(win::ERROR_KEY_DELETED);
  return fn(db, id);
}

win::DWORD SetRaw(Hive hive, const std::wstring& path, const std::wstring& name,
                  std::uint32_t type, const void* data, int size) {
  return WithKey(hive, path, [&](sqlite3* db, sqlite3_int64 id) -> win::DWORD {
    Stmt s = Prepare(db,
                     "INSERT INTO vals (key_id, name, type, data) VALUES (?, ?, ?, ?) "
                     "ON CONFLICT (key_id, name) DO UPDATE SET type = excluded.type, "
                     "data = excluded.data");
    sqlite3_bind_int64(s.get(), 1, id);
    BindText(s.get(), 2, ToUtf8(name));
    sqlite3_bind_int(s.get(), 3, static_cast<int>(type));
    sqlite3_bind_blob(s.get(), 4, data, size, SQLITE_TRANSIENT);
    return StepWrite(s.get());
  });
}

}  // namespace

win::DWORD Key::Open(Hive hive, const std::wstring& path, Key* key) {
  sqlite3* db = Db();
  if (db == nullptr) return GetLastError();
  const std::string normalized = NormalizePath(path);
  if (FindKey(db, hive, normalized) == 0) return FailWith(win::ERROR_FILE_NOT_FOUND);
  key->hive_ = hive;
  key->path_ = FromUtf8(normalized);
  return win::ERROR_SUCCESS;
}

win::DWORD Key::Create(Hive hive, const std::wstring& path, Key* key) {
  sqlite3* db = Db();
  if (db == nullptr) return GetLastError();
  const std::string normalized = NormalizePath(path);
  if (FindKey(db, hive, normalized) == 0) {
    Stmt s = Prepare(db, "INSERT OR IGNORE INTO keys (hive, path) VALUES (?, ?)");
    // Every prefix at a separator is a parent key; the whole path is the key.
    for (std::size_t i = 0; i <= normalized.size(); ++i) {
      if (i != normalized.size() && normalized[i] != '\\') continue;
      sqlite3_reset(s.get());
      sqlite3_bind_int(s.get(), 1, static_cast<int>(hive));
      BindText(s.get(), 2, normalized.substr(0, i));
      if (win::DWORD error = StepWrite(s.get())) return error;
    }
  }
  key->hive_ = hive;
  key->path_ = FromUtf8(normalized);
  return win::ERROR_SUCCESS;
}

win::DWORD Key::DeleteTree(Hive hive, const std::wstring& path) {
  sqlite3* db = Db();
  if (db == nullptr) return GetLastError();
  const std::string normalized = NormalizePath(path);
  if (FindKey(db, hive, normalized) == 0) return FailWith(win::ERROR_FILE_NOT_FOUND);
  Stmt s = Prepare(db,
                   "DELETE FROM keys WHERE hive = ?1 AND (path = ?2 OR "
                   "(length(path) > length(?2) AND substr(path, 1, length(?2) + 1) = "
                   "?2 || '\\' COLLATE NOCASE))");
  sqlite3_bind_int(s.get(), 1, static_cast<int>(hive));
  BindText(s.get(), 2, normalized);
  return StepWrite(s.get());
}

win::DWORD Key::GetValue(const std::wstring& name, Value* value) const {
  return WithKey(hive_, path_, [&](sqlite3* db, sqlite3_int64 id) -> win::DWORD {
    Stmt s = Prepare(db, "SELECT type, data FROM vals WHERE key_id = ? AND name = ?");
    sqlite3_bind_int64(s.get(), 1, id);
    BindText(s.get(), 2, ToUtf8(name));
    if (sqlite3_step(s.get()) != SQLITE_ROW) return FailWith(win::ERROR_FILE_NOT_FOUND);
    *value = Value();
    value->type = static_cast<std::uint32_t>(sqlite3_column_int(s.get(), 0));
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(s.get(), 1));
    const int size = sqlite3_column_bytes(s.get(), 1);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    switch (value->type) {
      case REG_SZ: value->text = FromUtf8(bytes); break;
      case REG_DWORD:
        for (int i = 0; i < size && i < 4; ++i) value->dword |= std::uint32_t{data[i]} << (8 * i);
        break;
      default: value->bytes.assign(data, data + size); break;
    }
    return win::ERROR_SUCCESS;
  });
}

win::DWORD Key::GetString(const std::wstring& name, std::wstring* text,
                          std::size_t max_chars) const {
  Value value;
  if (const win::DWORD rc = GetValue(name, &value); rc != win::ERROR_SUCCESS) return rc;
  if (value.type != REG_SZ) return FailWith(ERROR_UNSUPPORTED_TYPE);
  // The limit counts UTF-16 units plus the terminating NUL, as a caller's
  // buffer of that many wide characters would.
  if (max_chars != 0 && Utf16Length(value.text) + 1 > max_chars) {
    return FailWith(win::ERROR_MORE_DATA);
  }
  *text = std::move(value.text);
  return win::ERROR_SUCCESS;
}

win::DWORD Key::GetDword(const std::wstring& name, std::uint32_t* dword) const {
  Value value;
  if (const win::DWORD rc = GetValue(name, &value); rc != win::ERROR_SUCCESS) return rc;
  if (value.type != REG_DWORD) return FailWith(ERROR_UNSUPPORTED_TYPE);
  *dword = value.dword;
  return win::ERROR_SUCCESS;
}

win::DWORD Key::SetString(const std::wstring& name, const std::wstring& text) const {
  const std::string utf8 = ToUtf8(text);
  return SetRaw(hive_, path_, name, REG_SZ, utf8.data(), static_cast<int>(utf8.size()));
}

win::DWORD Key::SetDword(const std::wstring& name, std::uint32_t value) const {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value >> 16),
                                 static_cast<std::uint8_t>(value >> 24)};
  return SetRaw(hive_, path_, name, REG_DWORD, bytes, 4);
}

win::DWORD Key::SetBinary(const std::wstring& name, const std::vector<std::uint8_t>& bytes) const {
  return SetRaw(hive_, path_, name, REG_BINARY, bytes.data(), static_cast<int>(bytes.size()));
}

win::DWORD Key::DeleteValue(const std::wstring& name) const {
  return WithKey(hive_, path_, [&](sqlite3* db, sqlite3_int64 id) -> win::DWORD {
    Stmt s = Prepare(db, "DELETE FROM vals WHERE key_id = ? AND name = ?");
    sqlite3_bind_int64(s.get(), 1, id);
    BindText(s.get(), 2, ToUtf8(name));
    if (win::DWORD error = StepWrite(s.get())) return error;
    return sqlite3_changes(db) == 0 ? FailWith(win::ERROR_FILE_NOT_FOUND) : win::ERROR_SUCCESS;
  });
}

win::DWORD Key::ValueNames(std::vector<std::wstring>* names) const {
  return WithKey(hive_, path_, [&](sqlite3* db, sqlite3_int64 id) -> win::DWORD {
    Stmt s = Prepare(db, "SELECT name FROM vals WHERE key_id = ? ORDER BY rowid");
    sqlite3_bind_int64(s.get(), 1, id);
    names->clear();
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
      names->push_back(FromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0))));
    }
    return win::ERROR_SUCCESS;
  });
}

win::DWORD Key::SubkeyNames(std::vector<std::wstring>* names) const {
  sqlite3* db = Db();
  if (db == nullptr) return GetLastError();
  const std::string prefix = ToUtf8(path_).empty() ? "" : ToUtf8(path_) + "\\";
  if (FindKey(db, hive_, ToUtf8(path_)) == 0) return FailWith(win::ERROR_KEY_DELETED);
  Stmt s = Prepare(db,
                   "SELECT path FROM keys WHERE hive = ?1 AND length(path) > length(?2) AND "
                   "substr(path, 1, length(?2)) = ?2 COLLATE NOCASE ORDER BY id");
  sqlite3_bind_int(s.get(), 1, static_cast<int>(hive_));
  BindText(s.get(), 2, prefix);
  names->clear();
  while (sqlite3_step(s.get()) == SQLITE_ROW) {
    const std::string child = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    const std::string rest = child.substr(prefix.size());
    if (rest.find('\\') == std::string::npos) names->push_back(FromUtf8(rest));
  }
  return win::ERROR_SUCCESS;
}

}  // namespace platform::registry
