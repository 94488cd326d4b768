#include "platform/sqlite_connection.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/root.h"
#include "tests/support/temp_root.h"

namespace {

using platform::SqliteConnection;
using platform::SqliteConnections;

class SqliteConnectionsTest : public kttest::RootTest {
 protected:
  std::string Store() const { return platform::RootFile("store.db"); }
  static inline int opens = 0;
  static sqlite3* Open(const std::string& path) {
    ++opens;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS t(v INTEGER)", nullptr, nullptr, nullptr);
    return db;
  }
  // Never destroyed, as a store's connections are: a thread's connection goes
  // back to its pool when the thread ends, whenever that is. Kept reachable
  // so that the leak checker does not count them.
  static SqliteConnections& Kept() {
    static auto* kept = new std::vector<SqliteConnections*>;
    kept->push_back(new SqliteConnections(Open));
    return *kept->back();
  }
  SqliteConnections& connections_ = Kept();
};

TEST_F(SqliteConnectionsTest, StatementsAreKeptAndNeverSharedWhileInUse) {
  SqliteConnection* connection = connections_.Get(Store());
  ASSERT_NE(connection, nullptr);
  sqlite3_stmt* first = connection->Acquire("SELECT 1");
  // The same SQL again while the first is in use: another statement.
  sqlite3_stmt* second = connection->Acquire("SELECT 1");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  ASSERT_EQ(sqlite3_step(first), SQLITE_ROW);
  connection->Release(first);
  connection->Release(second);
  // Given back reset, and handed out again for the same text.
  sqlite3_stmt* again = connection->Acquire("SELECT 1");
  EXPECT_TRUE(again == first || again == second);
  EXPECT_EQ(sqlite3_step(again), SQLITE_ROW);
  connection->Release(again);
  EXPECT_EQ(connection->Acquire("NOT SQL"), nullptr);
}

TEST_F(SqliteConnectionsTest, AThreadsConnectionGoesToTheNextThreadUnlessItsFileWasReplaced) {
  const int opens_before = opens;
  std::thread([&] { connections_.Get(Store()); }).join();
  std::thread([&] { connections_.Get(Store()); }).join();
  EXPECT_EQ(opens, opens_before + 1);

  // A store made anew under the same name is opened anew.
  std::remove(Store().c_str());
  std::thread([&] {
    EXPECT_NE(connections_.Get(Store()), nullptr);
    EXPECT_EQ(opens, opens_before + 2);
    SqliteConnection* connection = connections_.Get(Store());
    ASSERT_NE(connection, nullptr);
    sqlite3_stmt* insert = connection->Acquire("INSERT INTO t VALUES (7)");
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    connection->Release(insert);
  }).join();
  sqlite3* check = Open(Store());
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(check, "SELECT COUNT(*) FROM t", -1, &count, nullptr);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count, 0), 1);
  sqlite3_finalize(count);
  sqlite3_close(check);
}

TEST_F(SqliteConnectionsTest, AChildProcessOpensItsOwnConnection) {
  sqlite3* parents = connections_.Get(Store())->db();
  pid_t child = fork();
  if (child == 0) {
    SqliteConnection* connection = connections_.Get(Store());
    _exit(connection != nullptr && connection->db() != parents ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(connections_.Get(Store())->db(), parents);
}

}  // namespace
