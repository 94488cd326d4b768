#include "platform/spooler/store.h"

#include <sys/stat.h>

#include <chrono>
#include <cerrno>

#include "platform/error.h"
#include "platform/root.h"
#include "platform/sqlite_connection.h"
#include "platform/sqlite_error.h"
#include "platform/spooler/holdings.h"
#include "platform/text.h"

namespace platform::spooler {
namespace {

// Monitors: name is what AddPortEx takes, port_monitor what EnumPorts lists.
// Printers and ports keep their insertion order through their row ids.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS monitors(
  name TEXT PRIMARY KEY COLLATE NOCASE, port_monitor TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS ports(
  id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  monitor TEXT NOT NULL, description TEXT NOT NULL DEFAULT '', type INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS drivers(
  id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, version INTEGER NOT NULL,
  environment TEXT NOT NULL, driver_path TEXT, data_file TEXT, config_file TEXT,
  help_file TEXT, dependent_files TEXT, monitor_name TEXT, default_datatype TEXT);
CREATE TABLE IF NOT EXISTS printers(
  id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  share_name TEXT, port TEXT NOT NULL, driver TEXT NOT NULL, comment TEXT, location TEXT,
  sep_file TEXT, print_processor TEXT, datatype TEXT, parameters TEXT,
  attributes INTEGER, priority INTEGER, default_priority INTEGER, start_time INTEGER,
  until_time INTEGER, status INTEGER NOT NULL DEFAULT 0, devmode TEXT);
CREATE TABLE IF NOT EXISTS jobs(
  id INTEGER PRIMARY KEY AUTOINCREMENT, printer_id INTEGER NOT NULL,
  document TEXT, user_name TEXT, machine TEXT, notify_name TEXT, datatype TEXT,
  print_processor TEXT, parameters TEXT, driver TEXT, status INTEGER NOT NULL,
  status_text TEXT, priority INTEGER, total_pages INTEGER NOT NULL DEFAULT 0,
  size INTEGER NOT NULL DEFAULT 0, submitted INTEGER, devmode TEXT, output_file TEXT,
  pid INTEGER, retry_at INTEGER NOT NULL DEFAULT 0, reprints INTEGER NOT NULL DEFAULT 0,
  account TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS jobs_by_printer ON jobs(printer_id, id);
CREATE INDEX IF NOT EXISTS jobs_in_order ON jobs(printer_id, priority DESC, id);
)sql";

// The built-in drivers: a fresh root can create virtual printers at once.
constexpr const char* kSeed = R"sql(
INSERT INTO monitors(name, port_monitor) VALUES('Local Port', 'Local Monitor');
INSERT INTO ports(name, monitor, description) VALUES
  ('FILE:', 'Local Port', 'Print to File'), ('LPT1:', 'Local Port', 'Local Port'),
  ('COM1:', 'Local Port', 'Local Port'), ('nul', 'Local Port', 'Local Port');
INSERT INTO drivers(name, version, environment, driver_path, data_file, config_file,
                    help_file, dependent_files, monitor_name, default_datatype) VALUES
  ('Generic / Text Only', 3, 'Linux x86-64', 'unidrv.so', 'tty.gpd', 'unidrvui.so',
   'unidrv.hlp', 'ttyres.so' || char(10) || 'tty.ini', '', 'RAW'),
  ('Generic PostScript', 3, 'Linux x86-64', 'pscript5.so', 'generic.ppd', 'ps5ui.so',
   'pscript.hlp', 'pscript.ntf' || char(10) || 'ps_schm.gdl', '', 'RAW'),
  ('Generic Raw Passthrough', 3, 'Linux x86-64', 'rawdrv.so', 'raw.gpd', 'rawui.so',
   '', '', '', 'RAW');
INSERT INTO meta(key, value) VALUES('seeded', '1');
)sql";

// A writer that waited this long for the gate goes on to the store's own
// lock, which waits as long again.
constexpr std::chrono::milliseconds kBusyTimeout{60000};

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// One statement run to its end, kept prepared on the connection.
bool Run(sqlite3* db, const char* sql) { return Statement(db, sql).Run(); }

// Columns added to a table after a build had made it: CREATE TABLE IF NOT
// EXISTS leaves a store's older table as it is, so they are added to it.
// Builds without them go on using such a store (their rows take the
// column's default). An index on such a column is made once it is there.
struct AddedColumn {
  const char* table;
  const char* column;
  const char* definition;
  const char* index = nullptr;
};
constexpr AddedColumn kAddedColumns[] = {
    {"jobs", "reprints", "INTEGER NOT NULL DEFAULT 0"},
    // The share of the disk looks up an account's jobs as they are written.
    {"jobs", "account", "TEXT NOT NULL DEFAULT ''",
     "CREATE INDEX IF NOT EXISTS jobs_by_account ON jobs(account)"},
    // 1 once a despooler took the job for a port that is a file path, which
    // may take the data file itself (port_io.h): set in the transaction
    // that takes the job, so before its data moves; 0 again when a send
    // fails with the data in place. Only such a job went to its port when
    // its data is gone.
    {"jobs", "data_to_port", "INTEGER NOT NULL DEFAULT 0"}};

// What a store made with this build holds: the schema, the added columns and
// their indexes, and the accounts' holdings.
std::wstring SchemaText() {
  std::string text = kSchema;
  for (const AddedColumn& added : kAddedColumns) {
    text += std::string("-- ") + added.table + "." + added.column + " " + added.definition + "\n";
    if (added.index != nullptr) text += std::string(added.index) + ";\n";
  }
  return FromUtf8(text + kHoldingsSchema);
}

// Whether the store was made with this schema, and seeded: then opening it
// writes nothing. Every process that prints (each ktprint) opens the store,
// and a write would take it through the writers' gate once more per job.
bool SchemaCurrent(sqlite3* db) {
  Statement made(db, "SELECT 1 FROM meta WHERE key = 'schema' AND value = ?1");
  made.Bind(1, SchemaText());
  if (made.Step() != SQLITE_ROW) return false;
  Statement seeded(db, "SELECT 1 FROM meta WHERE key = 'seeded'");
  return seeded.Step() == SQLITE_ROW;
}

bool HasColumn(sqlite3* db, const AddedColumn& added) {
  Statement find(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
  find.Bind(1, FromUtf8(added.table)).Bind(2, FromUtf8(added.column));
  return find.Step() == SQLITE_ROW;
}

bool AddMissingColumns(sqlite3* db) {
  for (const AddedColumn& added : kAddedColumns) {
    const std::string add = std::string("ALTER TABLE ") + added.table + " ADD COLUMN " +
                            added.column + " " + added.definition;
    if (!HasColumn(db, added) && !Exec(db, add.c_str())) return false;
    if (added.index != nullptr && !Exec(db, added.index)) return false;
  }
  return true;
}

bool InitialiseSchema(sqlite3* db) {
  if (SchemaCurrent(db)) return true;
  WriteTransaction txn(db);
  if (!txn.ok() || !Exec(db, kSchema) || !AddMissingColumns(db) || !Exec(db, kHoldingsSchema) ||
      !RecountHoldings(db)) {
    return false;
  }
  Statement seeded(db, "SELECT 1 FROM meta WHERE key = 'seeded'");
  if (seeded.Step() != SQLITE_ROW && !Exec(db, kSeed)) return false;
  Statement made(db, "INSERT OR REPLACE INTO meta(key, value) VALUES('schema', ?1)");
  made.Bind(1, SchemaText());
  return made.Run() && txn.Commit();
}

sqlite3* OpenStore(const std::string& path) {
  // Administrators (the root's group) print and manage printers too.
  CreateStoreFile(path);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  // Every process of a machine shares the store; a writer waits for another
  // rather than failing.
  sqlite3_busy_timeout(db, static_cast<int>(kBusyTimeout.count()));
  Exec(db, "PRAGMA journal_mode=WAL");
  Exec(db, "PRAGMA synchronous=NORMAL");
  if (!InitialiseSchema(db)) {
    sqlite3_close(db);
    return nullptr;
  }
  if (mkdir(JobDataFolder().c_str(), 0700) == 0) (void)GiveRootAccess(JobDataFolder(), 0770);
  return db;
}

// The writer gate's file, beside the despooler's lock.
std::string WriterGatePath() { return RunPath() + "/spooler.writers"; }

// How many write transactions the thread has open: only the outermost passes
// the gate, which a thread must not wait for twice.
thread_local int t_open_writes = 0;

SqliteConnections& Connections() {
  static auto* connections = new SqliteConnections([](const std::string& path) {
    sqlite3* db = OpenStore(path);
    if (db == nullptr) SetLastError(win::ERROR_CANTOPEN);
    return db;
  });  // outlives every thread
  return *connections;
}

}  // namespace

std::string JobDataFolder() { return RootFile("spooler"); }

std::string JobDataPath(std::uint32_t job_id) {
  return JobDataFolder() + "/" + std::to_string(job_id) + ".spl";
}

std::string DespoolerLockPath() { return RunPath() + "/spooler.lock"; }
std::string DespoolerWakePath() { return RunPath() + "/spooler.wake"; }

sqlite3* Db() {
  InitializeRootFolders();
  SqliteConnection* connection = Connections().Get(RootFile("spooler.db"));
  return connection != nullptr ? connection->db() : nullptr;
}

Statement::Statement(sqlite3* db, const char* sql) {
  if (db == nullptr) return;
  SqliteConnection* connection = Connections().Current();
  if (connection != nullptr && connection->db() == db) {
    connection_ = connection;
    stmt_ = connection->Acquire(sql);
  } else if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() {
  if (connection_ != nullptr) {
    connection_->Release(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

Statement& Statement::Bind(int index, const std::wstring& text) {
  std::string utf8 = ToUtf8(text);
  sqlite3_bind_text(stmt_, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::Bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

int Statement::Step() { return stmt_ == nullptr ? SQLITE_ERROR : sqlite3_step(stmt_); }

bool Statement::Run() {
  int rc;
  while ((rc = Step()) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE;
}

void Statement::Reset() {
  if (stmt_ != nullptr) sqlite3_reset(stmt_);
}

std::wstring Statement::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (text == nullptr) return {};
  return FromUtf8(std::string_view(reinterpret_cast<const char*>(text),
                                   static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))));
}

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

WriteTransaction::WriteTransaction(sqlite3* db, GateLane lane) : db_(db) {
  if (db == nullptr) return;
  if (t_open_writes++ == 0) gate_.emplace(WriterGatePath(), kBusyTimeout, lane);
  began_ = Run(db, "BEGIN IMMEDIATE");
}

WriteTransaction::~WriteTransaction() {
  if (db_ == nullptr) return;
  if (began_ && !done_) Run(db_, "ROLLBACK");
  --t_open_writes;
}

bool WriteTransaction::Commit() {
  if (!began_ || done_) return false;
  done_ = Run(db_, "COMMIT");
  // The next writer may begin while this thread goes on.
  gate_.reset();
  return done_;
}

ReadTransaction::ReadTransaction(sqlite3* db) : db_(db) {
  began_ = db != nullptr && Run(db, "BEGIN");
}

ReadTransaction::~ReadTransaction() {
  if (began_) Run(db_, "COMMIT");
}

win::DWORD StoreFailure() {
  SqliteConnection* connection = Connections().Current();
  const int result = connection != nullptr ? sqlite3_extended_errcode(connection->db()) : SQLITE_OK;
  return FailWith(SqliteWriteError(result, win::ERROR_CANTWRITE));
}

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace platform::spooler
