// Who may do what with the spooler: every local account prints, lists
// printers and controls its own jobs, through ktspoold's socket; only
// administrators change printers, ports and drivers or touch others' jobs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/pipe.h"
#include "platform/spooler/caller.h"
#include "platform/spooler/fault_injection.h"
#include "platform/spooler/holdings.h"
#include "platform/spooler/remote.h"
#include "platform/spooler/service_holdings.h"
#include "platform/spooler/server.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/store.h"
#include "platform/spooler/wire.h"
#include "platform/text.h"
#include "tests/spooler/spooler_helpers.h"
#include "tests/support/local_account.h"
#include "tests/support/temp_root.h"
#include "tests/support/wait.h"

namespace kttest {
namespace {

using platform::FromUtf8;
using platform::ToUtf8;
using namespace std::chrono_literals;

class SpoolerAccessTest : public RootTest {};

// A client of a server started in this process, speaking the wire itself.
std::unique_ptr<platform::PipeConnection> Connected() {
  std::unique_ptr<platform::PipeConnection> connection;
  EXPECT_EQ(platform::PipeConnect(sp::kSpoolerPipeName, {}, &connection), 0u);
  return connection;
}

sp::wire::Writer Request(sp::wire::Op op) {
  sp::wire::Writer w;
  w.U32(static_cast<std::uint32_t>(op));
  return w;
}

// The answer's error number, its results in *results; none when the
// connection ended without one.
std::optional<std::uint32_t> Answer(platform::PipeConnection& connection,
                                    std::string* results = nullptr) {
  std::string answer;
  if (!sp::wire::ReceiveFrame(connection, sp::wire::kMaxAnswer, &answer) || answer.size() < 4) {
    return std::nullopt;
  }
  if (results != nullptr) results->assign(answer, 4);
  return sp::wire::Reader(answer).U32();
}

std::optional<std::uint32_t> Call(platform::PipeConnection& connection,
                                  const sp::wire::Writer& request, std::string* results = nullptr) {
  if (!sp::wire::SendFrame(connection, request.data())) return std::nullopt;
  return Answer(connection, results);
}

// Opens the printer and starts a document on the connection: the job is
// cancelled when the server ends the connection's session.
void StartDocumentThrough(platform::PipeConnection& connection, const std::wstring& printer) {
  sp::wire::Writer open = Request(sp::wire::Op::OpenPrinter);
  open.Text(printer);
  sp::wire::Put(open, sp::PrinterDefaults{});
  std::string results;
  ASSERT_EQ(Call(connection, open, &results), std::optional<std::uint32_t>(0));
  sp::wire::Writer start = Request(sp::wire::Op::StartDocPrinter);
  start.U32(sp::wire::Reader(results).U32());
  sp::wire::Put(start, sp::DocInfo1{L"cut off", L"", L"", 0, L""});
  ASSERT_EQ(Call(connection, start), std::optional<std::uint32_t>(0));
}

// The rules hold in the spooler itself, whoever calls: here the calls act
// for an ordinary account the way ktspoold acts for its peer.
TEST_F(SpoolerAccessTest, AnOrdinaryAccountPrintsButAdministersNothing) {
  AddPrinterOn(L"P", L"nul");
  PausePrinter(L"P");
  win::DWORD admins_job = PrintBytes(L"P", "the administrator's");

  const sp::Caller alice{L"alice", false};
  sp::ActingFor acting(alice);
  struct Refused {
    const char* what;
    win::DWORD error;
  };
  sp::PrinterHandle added = nullptr;
  sp::PrinterInfo2 info;
  info.printer_name = L"Q";
  info.port_name = L"nul";
  info.driver_name = L"Generic Raw Passthrough";
  sp::DriverInfo3 driver;
  driver.name = L"D";
  for (const Refused& c : std::vector<Refused>{
           {"add port", sp::AddPortEx(L"/tmp/x", sp::kLocalPortMonitor)},
           {"delete port", sp::DeletePort(L"nul")},
           {"add monitor", sp::AddMonitor(L"M")},
           {"delete monitor", sp::DeleteMonitor(L"M")},
           {"add printer", sp::AddPrinter(info, &added)},
           {"add driver", sp::AddPrinterDriver(driver)},
           {"delete driver", sp::DeletePrinterDriver(L"Generic PostScript")},
           {"set default printer", sp::SetDefaultPrinter(L"P")},
           {"open to administer", OpenedPrinter(L"P", sp::PRINTER_ALL_ACCESS).error()},
           {"open to delete", OpenedPrinter(L"P", sp::DELETE_ACCESS).error()},
           {"charge held data", sp::HoldForAccount(root_.File("held"), 0, L"bob", 1u << 30)},
           {"let go of held data", sp::ReleaseHeldFile(root_.File("held"))},
           {"forget held data", sp::ForgetVanishedHoldings()},
       }) {
    EXPECT_EQ(c.error, win::ERROR_ACCESS_DENIED) << c.what;
  }
  EXPECT_EQ(added, nullptr);
  EXPECT_EQ(sp::HeldByAccount(sp::Db(), L"bob", 0), 0u) << "a refused charge counts";

  OpenedPrinter p(L"P", sp::PRINTER_ACCESS_USE);
  ASSERT_EQ(p.error(), 0u);
  EXPECT_EQ(sp::SetPrinterCommand(p.get(), sp::PRINTER_CONTROL_RESUME), win::ERROR_ACCESS_DENIED);
  const win::DWORD own = EmptyDocument(p.get(), L"mine");
  ASSERT_NE(own, 0u);

  // The owner is the caller, and the caller cannot make it anybody else.
  sp::JobInfo2 job;
  ASSERT_EQ(sp::GetJob(p.get(), own, &job), 0u);
  EXPECT_EQ(job.user_name, L"alice");
  job.user_name = L"root";
  EXPECT_EQ(sp::SetJob(p.get(), own, job), win::ERROR_ACCESS_DENIED);

  // Others' jobs are neither shown nor touched; its own are.
  std::vector<sp::JobInfo2> jobs;
  ASSERT_EQ(sp::EnumJobs(p.get(), 0, 100, &jobs), 0u);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].job_id, own);
  EXPECT_EQ(jobs[0].position, 2u);
  EXPECT_EQ(sp::GetJob(p.get(), admins_job, &job), win::ERROR_ACCESS_DENIED);
  EXPECT_EQ(sp::SetJobCommand(p.get(), admins_job, sp::JOB_CONTROL_DELETE), win::ERROR_ACCESS_DENIED);
  EXPECT_EQ(sp::SetJobCommand(p.get(), own, sp::JOB_CONTROL_DELETE), 0u);
  ASSERT_EQ(sp::EnumJobs(p.get(), 0, 100, &jobs), 0u);
  EXPECT_TRUE(jobs.empty());

  // Reading the printers, ports and drivers is for everybody.
  std::vector<sp::PrinterInfo2> printers;
  EXPECT_EQ(sp::EnumPrinters(&printers), 0u);
  EXPECT_EQ(printers.size(), 1u);
}

// A document's reprint count is kept up to the chain's bound, whoever
// prints: an account can make its own chain shorter, never longer than a
// job it prints itself. Only an administrator's document for another
// account's job takes that account's room on the disk.
TEST_F(SpoolerAccessTest, AReprintCountIsKeptUpToItsBoundAndOnlyAnAdministratorSpoolsForAnother) {
  AddPrinterOn(L"P", L"nul");
  PausePrinter(L"P");
  struct Case {
    const char* what;
    bool administrator;
    sp::DocInfo1 doc;
    win::DWORD reprints;
    std::wstring account;
  };
  const Case cases[] = {
      {"an account's own", false, {L"d", L"", L"", 3, L""}, 3, L"alice"},
      {"an account's beyond the bound", false, {L"d", L"", L"", 1000, L""}, sp::kMostReprints, L"alice"},
      {"an account's for another", false, {L"d", L"", L"", 1, L"bob"}, 1, L"alice"},
      {"an administrator's for another", true, {L"d", L"", L"", 2, L"bob"}, 2, L"bob"},
  };
  for (const Case& c : cases) {
    win::DWORD job = 0;
    {
      const sp::Caller caller{c.administrator ? L"admin" : L"alice", c.administrator};
      sp::ActingFor acting(caller);
      OpenedPrinter p(L"P", sp::PRINTER_ACCESS_USE);
      ASSERT_EQ(sp::StartDocPrinter(p.get(), c.doc, &job), 0u) << c.what;
      ASSERT_EQ(sp::EndDocPrinter(p.get()), 0u) << c.what;
    }
    OpenedPrinter p(L"P");
    sp::JobInfo2 info;
    ASSERT_EQ(sp::GetJob(p.get(), job, &info), 0u) << c.what;
    EXPECT_EQ(info.reprints, c.reprints) << c.what;
    sp::Statement account(sp::Db(), "SELECT account FROM jobs WHERE id = ?1");
    account.Bind(1, static_cast<std::int64_t>(job));
    ASSERT_EQ(account.Step(), SQLITE_ROW) << c.what;
    EXPECT_EQ(account.Text(0), c.account) << c.what;
  }
}

// ktspoold's socket takes anybody's connection, so what arrives there is
// outside input: a request that does not parse ends that connection and
// nothing else.
TEST_F(SpoolerAccessTest, TheSocketDropsBrokenRequestsAndServesOthers) {
  AddPrinterOn(L"P", L"nul");
  (void)sp::StartSpooler();
  auto connect = [](std::unique_ptr<platform::PipeConnection>* connection) {
    return WaitFor([&] {
      return platform::PipeConnect(sp::kSpoolerPipeName, {}, connection) == win::ERROR_SUCCESS;
    }, 10s);
  };
  auto request = [](std::initializer_list<std::uint32_t> numbers) {
    sp::wire::Writer w;
    for (std::uint32_t n : numbers) w.U32(n);
    return w.data();
  };
  const std::uint32_t get_printer = static_cast<std::uint32_t>(sp::wire::Op::GetPrinter);
  struct Broken {
    const char* what;
    std::string frame;
  };
  for (const Broken& c : std::vector<Broken>{
           {"unknown operation", request({999})},
           {"handle never opened", request({get_printer, 7})},
           {"arguments cut short", request({get_printer})},
           {"bytes left over", request({static_cast<std::uint32_t>(sp::wire::Op::EnumPorts), 1})},
       }) {
    std::unique_ptr<platform::PipeConnection> connection;
    ASSERT_TRUE(connect(&connection));
    ASSERT_TRUE(sp::wire::SendFrame(*connection, c.frame)) << c.what;
    std::string answer;
    EXPECT_FALSE(sp::wire::ReceiveFrame(*connection, sp::wire::kMaxAnswer, &answer)) << c.what;
  }
  std::unique_ptr<platform::PipeConnection> oversized;
  ASSERT_TRUE(connect(&oversized));
  const std::uint32_t too_long = sp::wire::kMaxRequest + 1;
  std::size_t written = 0;
  ASSERT_TRUE(oversized->Write(&too_long, sizeof too_long, &written));
  std::string answer;
  EXPECT_FALSE(sp::wire::ReceiveFrame(*oversized, sp::wire::kMaxAnswer, &answer));

  std::unique_ptr<platform::PipeConnection> good;
  ASSERT_TRUE(connect(&good));
  ASSERT_TRUE(sp::wire::SendFrame(*good, request({static_cast<std::uint32_t>(sp::wire::Op::EnumPrinters)})));
  ASSERT_TRUE(sp::wire::ReceiveFrame(*good, sp::wire::kMaxAnswer, &answer));
  sp::wire::Reader r(answer);
  EXPECT_EQ(r.U32(), 0u);
  std::vector<sp::PrinterInfo2> printers;
  sp::wire::Get(r, &printers);
  EXPECT_TRUE(r.AtEnd());
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(printers[0].printer_name, L"P");
}

// A connection whose serving throws (memory ran out) ends alone, with a
// line in the log, and its open document goes with it: the server, here in
// this process, goes on serving every other connection.
TEST_F(SpoolerAccessTest, AConnectionWhoseServingThrowsEndsAlone) {
  AddPrinterOn(L"P", L"nul");
  PausePrinter(L"P");
  // The server outlives the test: what it logs goes where it can stay.
  struct Lines {
    std::mutex mutex;
    std::vector<std::wstring> lines;
  };
  auto logged = std::make_shared<Lines>();
  sp::ServerOptions options;
  options.log_error = [logged](const std::wstring& line) {
    std::lock_guard<std::mutex> hold(logged->mutex);
    logged->lines.push_back(line);
  };
  ASSERT_EQ(sp::StartRequestServer(options), 0u);
  auto failing = Connected();
  auto other = Connected();
  ASSERT_TRUE(failing && other);
  // The failing connection holds a document open.
  ASSERT_NO_FATAL_FAILURE(StartDocumentThrough(*failing, L"P"));
  ASSERT_EQ(Jobs(L"P").size(), 1u);

  sp::InjectFailure(sp::Operation::kServeRequest, win::ERROR_NOT_ENOUGH_MEMORY, 1);
  EXPECT_EQ(Call(*failing, Request(sp::wire::Op::EnumPorts)), std::nullopt);
  sp::ClearInjectedFailures();
  EXPECT_EQ(Call(*other, Request(sp::wire::Op::EnumPorts)), std::optional<std::uint32_t>(0));
  auto later = Connected();
  ASSERT_TRUE(later);
  EXPECT_EQ(Call(*later, Request(sp::wire::Op::EnumPrinters)), std::optional<std::uint32_t>(0));
  EXPECT_TRUE(WaitFor([] { return Jobs(L"P").empty(); }, 10s)) << "the cut-off document stayed";
  std::lock_guard<std::mutex> hold(logged->mutex);
  EXPECT_EQ(logged->lines, std::vector<std::wstring>{L"Ended a connection to " +
                                                     std::wstring(sp::kSpoolerPipeName) +
                                                     L" from user id 0: std::bad_alloc"});
}

// The socket stays open for as long as the server runs, also while the
// server has handed its instance to a connection and cannot make the next
// one yet: when that connection ends, a client waiting in the socket's
// queue is still served, and one that comes then still connects. Were the
// socket to close with the last connection, the first would be dropped
// unanswered and the second find no socket, either of them ktprint's error
// 1722: an account connecting and hanging up in a loop made others' prints
// fail so.
TEST_F(SpoolerAccessTest, TheSocketOutlivesItsLastConnection) {
  AddPrinterOn(L"P", L"nul");
  PausePrinter(L"P");
  ASSERT_EQ(sp::StartRequestServer(), 0u);
  struct Disarm {
    ~Disarm() { sp::ClearInjectedFailures(); }
  } disarm;
  sp::InjectFailure(sp::Operation::kNextInstance, win::ERROR_PIPE_BUSY,
                    std::numeric_limits<int>::max());
  auto served = Connected();
  ASSERT_TRUE(served);
  // Answered, so the server has handed its instance to this connection and
  // has none to take the next client.
  ASSERT_NO_FATAL_FAILURE(StartDocumentThrough(*served, L"P"));
  auto queued = Connected();
  ASSERT_TRUE(queued);
  ASSERT_TRUE(sp::wire::SendFrame(*queued, Request(sp::wire::Op::EnumPrinters).data()));
  served.reset();
  ASSERT_TRUE(WaitFor([] { return Jobs(L"P").empty(); }, 10s)) << "the connection never ended";
  auto later = Connected();

  sp::ClearInjectedFailures();
  pollfd answered{queued->WaitDescriptor(), POLLIN, 0};
  ASSERT_EQ(poll(&answered, 1, 10000), 1) << "the queued client was never served";
  EXPECT_EQ(Answer(*queued), std::optional<std::uint32_t>(0));
  ASSERT_TRUE(later);
  EXPECT_EQ(Call(*later, Request(sp::wire::Op::EnumPrinters)), std::optional<std::uint32_t>(0));
}

// --- The real programs, as a real second account ---------------------------

TEST_F(SpoolerAccessTest, AnOrdinaryAccountPrintsWithKtprintAndOwnsItsJobs) {
  if (std::string why = AccountsSkipReason(); !why.empty()) GTEST_SKIP() << why;
  LocalAccount account("ktp");
  if (!account.made()) GTEST_SKIP() << "useradd could not create a local account";
  // The test's root is private (mkdtemp); a machine's root lets every
  // account pass through to the spooler's socket, and list nothing.
  ASSERT_EQ(chmod(root_.Path().c_str(), 02771), 0);
  int code = -1;
  std::string out = account.Run({"ktprint"}, &code);
  if (code != 2) GTEST_SKIP() << "the account cannot run the build's programs: " << out;

  const std::string output = root_.File("out.prn");
  AddPrinterOn(L"Shared", FromUtf8(output));
  PausePrinter(L"Shared");
  const win::DWORD admins_job = PrintBytes(L"Shared", "the administrator's job");
  // Nothing queued is ready, so no ktspoold runs yet, and the account
  // cannot start one that may write the store.
  out = account.Run({"ktprint", "printers"}, &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("error 1722:"), std::string::npos) << out;
  // The print service starts it at its start.
  (void)sp::StartSpooler();
  const std::wstring who = FromUtf8(account.name());
  ASSERT_TRUE(WaitFor([&] {
    int listed = -1;
    account.Run({"ktprint", "printers"}, &listed);
    return listed == 0;
  }, 10s)) << "ktspoold never answered";

  out = account.Run({"ktprint", "printers"}, &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("Shared"), std::string::npos) << out;

  const std::string document = root_.File("document.txt");
  WriteFileBytes(document, "printed by an ordinary account\n");
  ASSERT_EQ(chmod(document.c_str(), 0644), 0);
  out = account.Run({"ktprint", "print", "Shared", document}, &code);
  ASSERT_EQ(code, 0) << out;
  const win::DWORD own = static_cast<win::DWORD>(std::stoul(out));
  std::vector<sp::JobInfo2> jobs = Jobs(L"Shared");
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].job_id, own);
  EXPECT_EQ(jobs[1].user_name, who);
  EXPECT_EQ(jobs[1].size64, 31u);

  // Claiming another owner, touching another's job, administering: refused.
  out = account.Run({"ktprint", "print", "--user", "root", "Shared", document}, &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("error 5:"), std::string::npos) << out;
  out = account.Run({"ktprint", "cancel", "Shared", std::to_string(admins_job)}, &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("error 5:"), std::string::npos) << out;
  for (const std::vector<std::string>& admin : std::vector<std::vector<std::string>>{
           {"ktprint", "add-port", "/tmp/elsewhere.prn"},
           {"ktprint", "add-printer", "Mine", "nul", "Generic Raw Passthrough"},
           {"ktprint", "add-driver", "Mine"},
           {"ktprint", "delete-printer", "Shared"},
           {"ktprint", "resume", "Shared"},
       }) {
    out = account.Run(admin, &code);
    EXPECT_EQ(code, 1) << admin[1] << ": " << out;
    EXPECT_NE(out.find("error 5:"), std::string::npos) << admin[1] << ": " << out;
  }
  EXPECT_EQ(Jobs(L"Shared").size(), 2u);
  std::vector<sp::PrinterInfo2> printers;
  ASSERT_EQ(sp::EnumPrinters(&printers), 0u);
  EXPECT_EQ(printers.size(), 1u);

  // Its own jobs: listed (and only those), cancelled.
  out = account.Run({"ktprint", "jobs", "Shared"}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find(std::to_string(own) + "\t"), std::string::npos) << out;
  EXPECT_EQ(out.find("the administrator"), std::string::npos) << out;
  out = account.Run({"ktprint", "cancel", "Shared", std::to_string(own)}, &code);
  EXPECT_EQ(code, 0) << out;
  ASSERT_EQ(Jobs(L"Shared").size(), 1u);

  // Once the printer runs, the account's job goes out byte for byte.
  {
    OpenedPrinter p(L"Shared");
    ASSERT_EQ(sp::SetJobCommand(p.get(), admins_job, sp::JOB_CONTROL_DELETE), 0u);
    ASSERT_EQ(sp::SetPrinterCommand(p.get(), sp::PRINTER_CONTROL_RESUME), 0u);
  }
  out = account.Run({"ktprint", "print", "--wait", "Shared", document}, &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(ReadFileBytes(output), "printed by an ordinary account\n");
}

// An ordinary account's documents reach the spooler through its socket byte
// for byte, however the account prints them: a file goes as its open
// descriptor, a pipe's bytes and bytes written from memory follow their
// requests, in one write or many, of any size.
TEST_F(SpoolerAccessTest, AnOrdinaryAccountsDocumentsArriveWholeThroughTheSocket) {
  if (std::string why = AccountsSkipReason(); !why.empty()) GTEST_SKIP() << why;
  LocalAccount account("ktw");
  if (!account.made()) GTEST_SKIP() << "useradd could not create a local account";
  ASSERT_EQ(chmod(root_.Path().c_str(), 02771), 0);
  int code = -1;
  std::string out = account.Run({"ktprint"}, &code);
  if (code != 2) GTEST_SKIP() << "the account cannot run the build's programs: " << out;
  AddPrinterOn(L"Held", L"nul");
  PausePrinter(L"Held");
  (void)sp::StartSpooler();
  ASSERT_TRUE(SpoolerServes()) << "ktspoold never served its socket";

  // Larger than the pieces the spooler takes a document's bytes in, and
  // not a multiple of them.
  const std::string large = RandomBytes((3u << 20) + 123, 7);
  struct Case {
    const char* what;
    std::string data;
    bool through_pipe;
  };
  const Case cases[] = {
      {"a large file", large, false}, {"a small file", "x", false}, {"an empty file", "", false},
      {"a large pipe", large, true},  {"an empty pipe", "", true},
  };
  const std::string ktprint = BinDir() + "/ktprint";
  const auto spooled = [](win::DWORD job) { return ReadFileBytes(sp::JobDataPath(job)); };
  for (const Case& c : cases) {
    const std::string input = root_.File("input.bin");
    WriteFileBytes(input, c.data);
    ASSERT_EQ(chmod(input.c_str(), 0644), 0);
    out = c.through_pipe
              ? account.Run({"/bin/sh", "-c", "cat '" + input + "' | '" + ktprint + "' print Held /dev/stdin"},
                            &code)
              : account.Run({"ktprint", "print", "Held", input}, &code);
    ASSERT_EQ(code, 0) << c.what << ": " << out;
    const win::DWORD job = static_cast<win::DWORD>(std::stoul(out));
    EXPECT_TRUE(spooled(job) == c.data) << c.what;
    OpenedPrinter p(L"Held");
    sp::JobInfo2 info;
    ASSERT_EQ(sp::GetJob(p.get(), job, &info), 0u) << c.what;
    EXPECT_EQ(info.size64, c.data.size()) << c.what;
    EXPECT_EQ(info.user_name, FromUtf8(account.name())) << c.what;
  }

  // From memory: a large write, an empty one and a small one, in order.
  EXPECT_EQ(account.RunFunction([&] {
    OpenedPrinter p(L"Held", sp::PRINTER_ACCESS_USE);
    win::DWORD job = 0;
    win::DWORD written = 0;
    int failures = p.error() != 0;
    failures += sp::StartDocPrinter(p.get(), sp::DocInfo1{L"from memory", L"", L"", 0, L""}, &job) != 0;
    failures += sp::WritePrinter(p.get(), large.data(), large.size(), &written) != 0 || written != large.size();
    failures += sp::WritePrinter(p.get(), large.data(), 0, &written) != 0 || written != 0;
    failures += sp::WritePrinter(p.get(), "tail", 4, &written) != 0 || written != 4;
    failures += sp::EndDocPrinter(p.get()) != 0;
    return failures;
  }), 0);
  const std::vector<sp::JobInfo2> jobs = Jobs(L"Held");
  ASSERT_FALSE(jobs.empty());
  EXPECT_EQ(jobs.back().document, L"from memory");
  EXPECT_TRUE(spooled(jobs.back().job_id) == large + "tail");
}

}  // namespace
}  // namespace kttest
