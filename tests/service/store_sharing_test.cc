// The stores are shared with programs outside the system: an administrator's
// reader of the spooler's store that opens and closes it while the service
// and the spooler run leaves the store's write-ahead log in place, and every
// job printed afterwards goes out.
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "tests/service/service_harness.h"
#include "tests/spooler/spooler_helpers.h"
#include "tests/support/outside_reader.h"
#include "tests/support/wait.h"

namespace kttest {
namespace {

using namespace std::chrono_literals;

// The store file's identity: a log removed and made again is another file.
ino_t Inode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// This process keeps away from the spooler's store: a connection of its own
// would hold the store's locks in the place of the service's and the
// spooler's, which are the ones tried here. The printer is added, and the
// jobs printed, by the client's processes.
TEST(StoreSharingTest, AnOutsideReaderLeavesTheLogOfTheStoreAndTheLaterJobsGoOut) {
  ServiceRoot env;
  int code = -1;
  const std::string port = "'\\\\.\\pipe\\com.kestrune.port\\P'";
  RunTool("ktprint add-port " + port, &code);
  ASSERT_EQ(code, 0);
  RunTool("ktprint add-printer P " + port + " 'Generic Raw Passthrough'", &code);
  ASSERT_EQ(code, 0);
  env.WriteConfig({{"P", WriteFileAction(env.Out("?SN?.prn"))}});
  env.StartService();
  // Each job takes a thread, with a store connection, in the service and in
  // the spooler.
  const auto print = [&](int serial) {
    const std::string bytes = Pattern(1000 + serial, serial);
    const std::string input = env.root().File("in" + std::to_string(serial));
    WriteFileBytes(input, bytes);
    ASSERT_TRUE(env.Print("P", input, "doc"));
    const std::string out = env.Out(std::to_string(serial) + ".prn");
    ASSERT_TRUE(env.WaitForFile(out, bytes.size(), 20s)) << "job " << serial << "\n" << env.LogText();
    EXPECT_EQ(ReadFileBytes(out), bytes);
  };
  for (int serial = 1; serial <= 3; ++serial) ASSERT_NO_FATAL_FAILURE(print(serial));

  const std::string store = env.root().File("spooler.db");
  const ino_t log = Inode(store + "-wal");
  const ino_t memory = Inode(store + "-shm");
  ASSERT_NE(log, 0u);
  ASSERT_NE(memory, 0u);
  EXPECT_EQ(QueryFromAnotherProgram(store, "SELECT name FROM printers"), "P\n");
  EXPECT_EQ(Inode(store + "-wal"), log);
  EXPECT_EQ(Inode(store + "-shm"), memory);

  for (int serial = 4; serial <= 6; ++serial) ASSERT_NO_FATAL_FAILURE(print(serial));
  EXPECT_EQ(Inode(store + "-wal"), log);
  // The jobs' ends went into the log that others read.
  EXPECT_TRUE(WaitFor([&] { return QueryFromAnotherProgram(store, "SELECT COUNT(*) FROM jobs") == "0\n"; },
                      20s));
}

}  // namespace
}  // namespace kttest
