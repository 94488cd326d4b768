// Named pipes: byte and message pipes, instances, names, peers and access.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/event.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/object_name.h"
#include "platform/pipe.h"
#include "platform/root.h"
#include "platform/text.h"
#include "platform/wait.h"
#include "tests/kernel/child_process.h"
#include "tests/support/temp_root.h"

namespace {

using platform::PipeConnection;
using platform::PipeOptions;
using platform::PipeServer;
using platform::PipeType;

// Each test runs under kttest::RootTest, whose root_ gives the folder for test files; the pipe
// sockets live in the run folder under it.
class PipesTest : public kttest::RootTest {};

// Sends 100000 bytes from a client thread through a new byte pipe of this name and answers "ok",
// or text naming the step that failed, so the EXPECT_EQ that calls it shows where things went
// wrong.
std::string Transfer(const std::wstring& name) {
  std::unique_ptr<PipeServer> server;
  if (PipeServer::Create(name, PipeOptions{}, &server) != 0) return "create failed";
  std::string payload(100000, '\0');
  // The i*7 pattern keeps the bytes changing, e.g. i=37 gives 259, stored as 3, so a byte lost,
  // doubled or moved makes the compare fail.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  std::thread client([&] {
    std::unique_ptr<PipeConnection> end;
    // The client's end is destroyed when this lambda returns, and that close is what ends the
    // server's read loop below.
    ASSERT_EQ(platform::PipeConnect(name, PipeOptions{}, &end), 0u);
    std::size_t written = 0;
    ASSERT_TRUE(end->Write(payload.data(), payload.size(), &written));
    EXPECT_EQ(written, payload.size());
  });
  if (server->Connect() != 0) {
    // Joined even on failure, because destroying a joinable std::thread ends the program.
    client.join();
    return "connect failed";
  }
  std::string received;
  char buffer[16384];
  std::size_t count = 0;
  while (server->connection()->Read(buffer, sizeof buffer, &count)) received.append(buffer, count);
  const win::DWORD end_error = platform::GetLastError();
  client.join();
  // A writer that closed its end after sending everything must show as ERROR_BROKEN_PIPE, not as
  // some other failure.
  if (end_error != win::ERROR_BROKEN_PIPE) return "end error " + std::to_string(end_error);
  return received == payload ? "ok" : "data differs";
}

TEST_F(PipesTest, ByteDataArrivesWholeWhateverThePrinterName) {
  const std::wstring prefix = L"\\\\.\\pipe\\com.kestrune.port\\";
  // The names hold a path climb, a bare "..", 200 characters (too long for a socket path, so
  // mapped through a hash) and non-ASCII text; each must still reach one socket and carry the data
  // whole.
  for (const std::wstring& printer :
       {std::wstring(L"Office Laser"), std::wstring(L"a/b/../../c"), std::wstring(L".."),
        std::wstring(200, L'p'), std::wstring(L"\x00c9tage 3 \x2014 \x65e5\x672c")}) {
    EXPECT_EQ(Transfer(prefix + printer), "ok") << platform::ToUtf8(printer);
  }
}

// The bulk write sends a file from its current position and moves it on; a
// reader that has gone is an error, never a SIGPIPE that ends the process;
// a source the kernel cannot send from says so before sending anything.
TEST_F(PipesTest, BulkWriteFromAFile) {
  const std::wstring name = L"\\\\.\\pipe\\bulk";
  std::unique_ptr<PipeServer> server;
  ASSERT_EQ(PipeServer::Create(name, PipeOptions{}, &server), 0u);
  std::string payload(300000, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 13);
  const std::string path = root_.File("bulk.bin");
  // The 4 bytes of "skip" come before the payload and the seek passes them, so the reader gets the
  // payload only if sending starts at the current position.
  kttest::WriteFileBytes(path, "skip" + payload);
  platform::FileHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file.valid());
  ASSERT_EQ(lseek(file.get(), 4, SEEK_SET), 4);

  std::unique_ptr<PipeConnection> client;
  ASSERT_EQ(platform::PipeConnect(name, PipeOptions{}, &client), 0u);
  ASSERT_EQ(server->Connect(), 0u);
  std::thread reader([&] {
    std::string received;
    char buffer[16384];
    std::size_t count = 0;
    while (server->connection()->Read(buffer, sizeof buffer, &count)) received.append(buffer, count);
    EXPECT_TRUE(received == payload) << received.size();
  });
  std::size_t total = 0, sent = 0;
  // Chunks are 1 << 16 = 65536 bytes: 300000 bytes take four full calls (262144), one of 37856 and
  // a last call that sends 0 at end of file.
  do {
    ASSERT_TRUE(client->WriteFromFile(file.get(), 1 << 16, &sent));
    total += sent;
  } while (sent != 0);
  EXPECT_EQ(total, payload.size());
  // Closing the client ends the reader thread's loop, so the join can return.
  client.reset();
  reader.join();

  // The reader goes away: the write fails with ERROR_NO_DATA and this
  // process lives on, with SIGPIPE at its default of ending it.
  signal(SIGPIPE, SIG_DFL);
  ASSERT_EQ(platform::PipeConnect(name, PipeOptions{}, &client), 0u);
  // Disconnect frees the instance so that Connect takes the new client; destroying the server then
  // leaves that client with no reader.
  server->Disconnect();
  ASSERT_EQ(server->Connect(), 0u);
  server.reset();
  ASSERT_EQ(lseek(file.get(), 0, SEEK_SET), 0);
  bool failed = false;
  // The loop stops at the first failure and gives it up to 100 tries to appear.
  for (int i = 0; i < 100 && !failed; ++i) failed = !client->WriteFromFile(file.get(), 1 << 16, &sent);
  EXPECT_TRUE(failed);
  EXPECT_EQ(platform::GetLastError(), win::ERROR_NO_DATA);

  int fds[2];
  // An ordinary pipe with one byte in it is a source that has data yet cannot be sent from.
  ASSERT_EQ(pipe(fds), 0);
  platform::FileHandle pipe_read(fds[0]), pipe_write(fds[1]);
  // A new server, since the previous one was destroyed above.
  ASSERT_EQ(PipeServer::Create(name, PipeOptions{}, &server), 0u);
  ASSERT_EQ(platform::PipeConnect(name, PipeOptions{}, &client), 0u);
  ASSERT_EQ(write(pipe_write.get(), "x", 1), 1);
  EXPECT_FALSE(client->WriteFromFile(pipe_read.get(), 1, &sent));
  EXPECT_EQ(platform::GetLastError(), win::ERROR_NOT_SUPPORTED);
  EXPECT_EQ(sent, 0u);
}

TEST_F(PipesTest, MessagePipeKeepsBoundaries) {
  PipeOptions options;
  options.type = PipeType::Message;
  // A nonblocking server answers ERROR_PIPE_LISTENING when no client waits, instead of blocking.
  options.nonblocking = true;
  std::unique_ptr<PipeServer> server;
  ASSERT_EQ(PipeServer::Create(L"\\\\.\\pipe\\messages", options, &server), 0u);
  EXPECT_EQ(server->Connect(), platform::ERROR_PIPE_LISTENING);  // nobody yet

  PipeOptions client_options;
  client_options.type = PipeType::Message;
  std::unique_ptr<PipeConnection> reader;
  // The client spells the name in other case; pipe names ignore case, so it reaches the same
  // server.
  ASSERT_EQ(platform::PipeConnect(L"\\\\.\\PIPE\\Messages", client_options, &reader), 0u);
  // peer() gives the other end's credentials; both ends are in this process, so uid and pid match
  // its own.
  EXPECT_EQ(reader->peer().uid, geteuid());
  ASSERT_EQ(server->Connect(), 0u);
  EXPECT_EQ(server->connection()->peer().pid, getpid());
  EXPECT_EQ(server->Connect(), platform::ERROR_PIPE_CONNECTED);
  std::size_t n = 0;
  ASSERT_TRUE(server->connection()->Write("first", 5, &n));
  // A zero-length write is still a message of its own, read back as n == 0.
  ASSERT_TRUE(server->connection()->Write("", 0, &n));
  ASSERT_TRUE(server->connection()->Write("third!", 6, &n));
  char buffer[64];
  ASSERT_TRUE(reader->Read(buffer, sizeof buffer, &n));
  EXPECT_EQ(std::string(buffer, n), "first");
  ASSERT_TRUE(reader->Read(buffer, sizeof buffer, &n));
  EXPECT_EQ(n, 0u);
  // The 6-byte message does not fit in 3 bytes: Read fails with ERROR_MORE_DATA and n = 3 holds
  // its first part.
  EXPECT_FALSE(reader->Read(buffer, 3, &n));  // longer than the buffer
  EXPECT_EQ(platform::GetLastError(), win::ERROR_MORE_DATA);
  EXPECT_EQ(std::string(buffer, n), "thi");

  reader.reset();
  EXPECT_EQ(server->Connect(), win::ERROR_NO_DATA);  // the reader has gone
  EXPECT_FALSE(server->connection()->Write("x", 1, &n));
  EXPECT_EQ(platform::GetLastError(), win::ERROR_NO_DATA);
  // Disconnect frees the instance, so Connect reports it listening again.
  server->Disconnect();
  EXPECT_EQ(server->Connect(), platform::ERROR_PIPE_LISTENING);
}

TEST_F(PipesTest, InstancesNamesAndServers) {
  const std::wstring name = L"\\\\.\\pipe\\com.kestrune.port\\P";
  std::unique_ptr<PipeConnection> end;
  EXPECT_EQ(platform::PipeConnect(name, PipeOptions{}, &end), win::ERROR_FILE_NOT_FOUND);

  PipeOptions first;
  // With first_instance, Create fails if the name already has a server; max_instances = 2 makes a
  // third instance fail with ERROR_PIPE_BUSY.
  first.first_instance = true;
  first.max_instances = 2;
  std::unique_ptr<PipeServer> a, b, c;
  ASSERT_EQ(PipeServer::Create(name, first, &a), 0u);
  EXPECT_EQ(PipeServer::Create(name, first, &b), win::ERROR_ACCESS_DENIED);
  PipeOptions more = first;
  more.first_instance = false;
  ASSERT_EQ(PipeServer::Create(name, more, &b), 0u);
  EXPECT_EQ(PipeServer::Create(name, more, &c), win::ERROR_PIPE_BUSY);

  // Two clients, one per instance, each instance taking one.
  std::unique_ptr<PipeConnection> one, two;
  ASSERT_EQ(platform::PipeConnect(name, PipeOptions{}, &one), 0u);
  ASSERT_EQ(platform::PipeConnect(name, PipeOptions{}, &two), 0u);
  // Each instance's Connect takes one of the two waiting clients.
  ASSERT_EQ(a->Connect(), 0u);
  ASSERT_EQ(b->Connect(), 0u);

  // A server of the name in another process refuses this one, and the
  // other way round.
  a.reset();
  b.reset();
  ASSERT_EQ(PipeServer::Create(name, first, &a), 0u);
  {
    kttest::ChildProcess child(kttest::BinDir() + "/kt_kernel_helper", {});
    // The helper prints the error number of its Create: nonzero while this process serves the
    // name, 0 once it has let go.
    EXPECT_EQ(child.Ask("create-pipe " + platform::ToUtf8(name)), "5");
    a.reset();
    EXPECT_EQ(child.Ask("create-pipe " + platform::ToUtf8(name)), "0");
    EXPECT_EQ(PipeServer::Create(name, more, &a), win::ERROR_ACCESS_DENIED);
    // The helper's exit ends with _exit and leaves its socket file behind.
    child.Send("exit");  // ends without removing its socket
    child.Wait();
  }
  // The socket left by the dead server is replaced.
  ASSERT_EQ(PipeServer::Create(name, first, &a), 0u);
  std::unique_ptr<PipeConnection> client;
  ASSERT_EQ(platform::PipeConnect(name, PipeOptions{}, &client), 0u);
  EXPECT_EQ(a->Connect(), 0u);
}

TEST_F(PipesTest, WaitingForAConnectionWithAStopEvent) {
  const std::wstring name = L"\\\\.\\pipe\\com.kestrune.port\\W";
  std::unique_ptr<PipeServer> server;
  ASSERT_EQ(PipeServer::Create(name, PipeOptions{}, &server), 0u);
  Event stop(true);
  // The server is itself waitable: index 0 is the stop event, index 1 a client at the server.
  platform::Waitable* objects[] = {stop.Handle(), server.get()};
  EXPECT_EQ(platform::WaitForAny(objects, 20), platform::WAIT_TIMEOUT);
  std::unique_ptr<PipeConnection> client;
  ASSERT_EQ(platform::PipeConnect(name, PipeOptions{}, &client), 0u);
  // The wait that reports the server has accepted the connection, so connection() is set without
  // calling Connect.
  EXPECT_EQ(platform::WaitForAny(objects, 5000), platform::WAIT_OBJECT_0 + 1);
  ASSERT_NE(server->connection(), nullptr);
  // Data written and the end closed before the server looked: nothing lost.
  std::size_t n = 0;
  (void)client->Write("job", 3, &n);
  client.reset();
  EXPECT_EQ(server->Connect(), platform::ERROR_PIPE_CONNECTED);
  char buffer[8];
  ASSERT_TRUE(server->connection()->Read(buffer, sizeof buffer, &n));
  EXPECT_EQ(std::string(buffer, n), "job");
  stop.Set();
  server->Disconnect();
  // The stop event, at the lower index, answers first once the server has disconnected.
  EXPECT_EQ(platform::WaitForAny(objects, 0), platform::WAIT_OBJECT_0);
}

TEST_F(PipesTest, OnlyTrustedAccountsReachAnAdministratorsPipe) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  const std::wstring admins = L"\\\\.\\pipe\\kestrunepipe";
  const std::wstring users = L"\\\\.\\pipe\\com.kestrune.port\\Open";
  PipeOptions admin_options;
  // Nonblocking, so the Connect below reports ERROR_PIPE_LISTENING instead of waiting for a client
  // that was refused.
  admin_options.nonblocking = true;
  std::unique_ptr<PipeServer> admin_server, user_server;
  ASSERT_EQ(PipeServer::Create(admins, admin_options, &admin_server), 0u);
  PipeOptions open;
  open.access = platform::PipeAccess::LocalUsers;
  ASSERT_EQ(PipeServer::Create(users, open, &user_server), 0u);
  // Let the stranger reach the folder, so the pipes' own access decides.
  chmod(root_.Path().c_str(), 0755);
  chmod(platform::RunPath().c_str(), 0755);

  // Answers only the error of PipeConnect; the write's result is not looked at.
  auto connect_and_write = [](const std::wstring& name) {
    std::unique_ptr<PipeConnection> end;
    const win::DWORD error = platform::PipeConnect(name, PipeOptions{}, &end);
    std::size_t n = 0;
    if (error == 0) (void)end->Write("x", 1, &n);
    return error;
  };
  // AsNobody runs the lambda as another account, here with uid 65534, and reports success when it
  // returns 0.
  EXPECT_TRUE(kttest::AsNobody([&] { return connect_and_write(admins) == win::ERROR_ACCESS_DENIED ? 0 : 1; }));
  EXPECT_TRUE(kttest::AsNobody([&] { return connect_and_write(users) == 0 ? 0 : 1; }));
  ASSERT_EQ(user_server->Connect(), 0u);
  EXPECT_EQ(user_server->connection()->peer().uid, 65534u);

  // Past the socket file's mode, the peer check still refuses the stranger.
  std::string socket_path;
  (void)platform::ObjectPath(platform::ObjectKind::Pipe, admins, &socket_path);
  // Mode 0666 lets the stranger's connect reach the socket; the server's own peer check must then
  // drop it, leaving no connection.
  chmod(socket_path.c_str(), 0666);
  EXPECT_TRUE(kttest::AsNobody([&] { return connect_and_write(admins) == 0 ? 0 : 1; }));
  EXPECT_EQ(admin_server->Connect(), platform::ERROR_PIPE_LISTENING);
  EXPECT_EQ(admin_server->connection(), nullptr);
}

}  // namespace
