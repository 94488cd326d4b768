// What an ordinary local account can try against the spooler, tried as one.
//
// ktspoold's socket is open to every local account, and the despooler
// writes as root: each case here is an attack a real account makes (useradd;
// skipped when the tests do not run as root), against a real ktspoold, with
// another ordinary account printing beside it where the attack would shut
// others out. The attacker talks to the socket through the spooler's own
// calls, or, where no client of ours would say it, byte by byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/object_name.h"
#include "platform/pipe.h"
#include "platform/spooler/holdings.h"
#include "platform/spooler/no_room.h"
#include "platform/spooler/remote.h"
#include "platform/spooler/spool_room.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/spooler_log.h"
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
using namespace std::chrono_literals;
namespace wire = sp::wire;

constexpr win::DWORD kNoAnswer = 0xFFFFFFFFu;

// A client of the spooler's socket that sends exactly what it is told.
class RawClient {
 public:
  bool Connect() {
    return platform::PipeConnect(sp::kSpoolerPipeName, {}, &connection_) == win::ERROR_SUCCESS;
  }
  int fd() const { return connection_->WaitDescriptor(); }

  bool Send(const std::string& bytes) {
    std::size_t written = 0;
    return connection_->Write(bytes.data(), bytes.size(), &written);
  }

  // The answer's error number (kNoAnswer when none comes within ten
  // seconds); its results in *results. A refused connection's answer is
  // read even when the request could not be sent. The descriptor, when
  // given, goes attached to the request.
  win::DWORD Call(const wire::Writer& request, std::string* results = nullptr, int descriptor = -1) {
    (void)wire::SendFrame(*connection_, request.data(), descriptor);
    pollfd p{fd(), POLLIN, 0};
    std::string answer;
    if (poll(&p, 1, 10000) != 1 || !wire::ReceiveFrame(*connection_, wire::kMaxAnswer, &answer) ||
        answer.size() < 4) {
      return kNoAnswer;
    }
    wire::Reader r(answer);
    const win::DWORD error = r.U32();
    if (results != nullptr) results->assign(answer, 4);
    return error;
  }

  win::DWORD Open(const std::wstring& printer, std::uint32_t* handle) {
    wire::Writer request;
    request.U32(static_cast<std::uint32_t>(wire::Op::OpenPrinter)).Text(printer);
    wire::Put(request, sp::PrinterDefaults{});
    std::string results;
    const win::DWORD error = Call(request, &results);
    *handle = wire::Reader(results).U32();
    return error;
  }

  win::DWORD StartDocument(std::uint32_t handle) {
    wire::Writer request;
    request.U32(static_cast<std::uint32_t>(wire::Op::StartDocPrinter)).U32(handle);
    wire::Put(request, sp::DocInfo1{L"held", L"", L"", 0, L""});
    return Call(request);
  }

  // Opens the printer and starts a document on it: the handle, 0 when
  // refused.
  std::uint32_t OpenDocument(const std::wstring& printer) {
    std::uint32_t handle = 0;
    return Connect() && Open(printer, &handle) == 0 && StartDocument(handle) == 0 ? handle : 0;
  }

  // Announces `announced` bytes of the document's data and sends the first
  // `sent` of them, without waiting for an answer.
  bool StartStream(std::uint32_t handle, std::uint64_t announced, std::size_t sent) {
    wire::Writer request;
    request.U32(static_cast<std::uint32_t>(wire::Op::WritePrinterStream)).U32(handle).U64(announced);
    wire::Writer frame;
    frame.Bytes(request.data());
    return Send(frame.data() + std::string(sent, 's'));
  }

  // Hands the file over for the document, without waiting for an answer.
  bool HandOver(std::uint32_t handle, int file) {
    wire::Writer request;
    request.U32(static_cast<std::uint32_t>(wire::Op::WritePrinterFromFile)).U32(handle);
    return wire::SendFrame(*connection_, request.data(), file);
  }

  // Whether the server has closed the connection, waiting at most timeout_ms.
  bool ClosedByServer(int timeout_ms) {
    pollfd p{fd(), POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return false;
    char byte;
    return recv(fd(), &byte, 1, MSG_DONTWAIT) <= 0;
  }

  // Whether the server has read everything sent so far.
  bool AllRead() const {
    int unread = -1;
    return ioctl(fd(), SIOCOUTQ, &unread) == 0 && unread == 0;
  }

 private:
  std::unique_ptr<platform::PipeConnection> connection_;
};

wire::Writer Request(wire::Op op) {
  wire::Writer request;
  request.U32(static_cast<std::uint32_t>(op));
  return request;
}

// The line of /proc/<pid>/<file> that begins with `field`, less the field.
std::string ProcessLine(pid_t pid, const char* file, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return line.substr(field.size());
  }
  return "";
}

long ResidentKiB(pid_t pid) { return std::atol(ProcessLine(pid, "status", "VmRSS:").c_str()); }

// What an attack holds until the test lets it go (its connections), and its
// way to let the test look at the spooler midway.
class Held {
 public:
  Held(int to_test, int from_test) : to_test_(to_test), from_test_(from_test) {}

  RawClient& New() {
    clients_.push_back(std::make_unique<RawClient>());
    return *clients_.back();
  }

  // Lets the test take its midway look and waits until it has.
  void Midway() {
    char byte = '\n';
    if (write(to_test_, &byte, 1) == 1) static_cast<void>(read(from_test_, &byte, 1));
  }

 private:
  int to_test_;
  int from_test_;
  std::vector<std::unique_ptr<RawClient>> clients_;
};

class SpoolerAttackTest : public RootTest {
 public:
  void SetUp() override {
    if (std::string why = AccountsSkipReason(); !why.empty()) GTEST_SKIP() << why;
    attacker_ = std::make_unique<LocalAccount>("kta");
    bystander_ = std::make_unique<LocalAccount>("ktb");
    if (!attacker_->made() || !bystander_->made()) GTEST_SKIP() << "useradd could not create accounts";
    // A machine's root lets every account pass through to the socket.
    ASSERT_EQ(chmod(root_.Path().c_str(), 02771), 0);
    int code = -1;
    std::string out = bystander_->Run({"ktprint"}, &code);
    if (code != 2) GTEST_SKIP() << "the accounts cannot run the build's programs: " << out;
    // Root's own: what an output file would reach.
    ASSERT_EQ(mkdir(root_.File("secret").c_str(), 0700), 0);
    AddPrinterOn(L"Shared", L"nul");
    PausePrinter(L"Shared");
    document_ = root_.File("document.txt");
    WriteFileBytes(document_, "the bystander's document\n");
    ASSERT_EQ(chmod(document_.c_str(), 0644), 0);
    StartSpooler();
  }

  // ktspoold as the print service starts it, with a short time for a
  // request to arrive, from a starter whose descriptor limit is as low as a
  // login session's.
  void StartSpooler() {
    ScopedEnvironment limit("KESTRUNE_SPOOLER_REQUEST_TIME_LIMIT_MS", "1000");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    (void)sp::StartSpooler();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(SpoolerServes()) << "ktspoold never served its socket";
    spooler_ = std::atoi(ReadFileBytes(sp::DespoolerLockPath()).c_str());
    ASSERT_GT(spooler_, 0);
  }

  // Runs the attack as the attacker and returns its report (one line).
  // When the attack calls Held::Midway, `midway` runs here; once it has
  // reported, the attacker holds what it took (connections, handles,
  // documents) while `meanwhile` runs here, and lets go afterwards.
  std::string RunAttack(const std::function<std::string(Held&)>& attack,
                        const std::function<void()>& midway, const std::function<void()>& meanwhile) {
    int report[2], go[2];
    EXPECT_EQ(pipe2(report, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(go, O_CLOEXEC), 0);
    int code = -1;
    std::thread child([&] {
      code = attacker_->RunFunction([&] {
        close(report[0]);
        close(go[1]);
        Held held(report[1], go[0]);
        const std::string text = attack(held) + "\n";
        if (write(report[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
        char byte;
        return read(go[0], &byte, 1) == 0 ? 0 : 1;
      }, {report[1], go[0]});
      close(report[1]);
    });
    std::string text;
    char byte;
    while (read(report[0], &byte, 1) == 1) {
      if (byte != '\n') {
        text += byte;
      } else if (!text.empty()) {
        break;
      } else {
        // A midway look: the attack waits for it.
        if (midway) midway();
        EXPECT_EQ(write(go[1], &byte, 1), 1);
      }
    }
    if (meanwhile) meanwhile();
    close(go[1]);
    child.join();
    close(report[0]);
    close(go[0]);
    EXPECT_EQ(code, 0) << "the attacker did not end as planned";
    return text;
  }

  // A file in a folder that is root's alone.
  std::string Secret() const { return root_.File("secret/target"); }

  // The bystander's printer list and print, as ktprint makes them; a
  // spooler that never answers fails them after a while (exit code 124).
  void BystanderIsServed() {
    const std::string ktprint = BinDir() + "/ktprint";
    int code = -1;
    std::string out = bystander_->Run({"/usr/bin/timeout", "30", ktprint, "printers"}, &code);
    EXPECT_EQ(code, 0) << "the bystander could not list printers: " << out;
    out = bystander_->Run({"/usr/bin/timeout", "30", ktprint, "print", "Shared", document_}, &code);
    EXPECT_EQ(code, 0) << "the bystander could not print: " << out;
  }

  // The attacker's refused or ended connections are in the system's log as
  // one line (within the minute, the rest are only counted).
  void RefusalLoggedOnce() {
    ExpectLoggedOnce(root_.File("ktlog.txt"), "[Error]Refused a connection to " +
                                                  platform::ToUtf8(sp::kSpoolerPipeName) +
                                                  " from user id " + std::to_string(attacker_->uid()) +
                                                  "\n");
  }

  std::unique_ptr<LocalAccount> attacker_;
  std::unique_ptr<LocalAccount> bystander_;
  std::string document_;
  pid_t spooler_ = 0;
  long baseline_kib_ = 0;
};

// --- The socket's attacks ---------------------------------------------------

struct SocketAttack {
  const char* name;
  // Run as the attacker; its report.
  std::string (*attack)(SpoolerAttackTest& t, Held& held);
  std::string expected;
  // Run here when the attack calls Held::Midway, and while the attacker
  // holds on after its report; may be null.
  void (*midway)(SpoolerAttackTest& t);
  void (*meanwhile)(SpoolerAttackTest& t);
};

// Opens handles on the printer, and with `documents` starts a document on
// each, until the server refuses; the count and the refusal.
std::string OpenUntilRefused(RawClient& client, bool documents, win::DWORD* refusal) {
  int count = 0;
  for (; count < 1100; ++count) {
    std::uint32_t handle = 0;
    win::DWORD error = client.Open(L"Shared", &handle);
    if (error == 0 && documents) error = client.StartDocument(handle);
    if (error != 0) {
      *refusal = error;
      break;
    }
  }
  return std::to_string(count);
}

// A file of the attacker's own, `size` bytes, open for reading and writing
// from its start (memfd: the attacker may write nowhere on the disk).
int OwnFile(std::size_t size) {
  const int file = memfd_create("document", MFD_CLOEXEC);
  const std::string data(size, 'o');
  if (file < 0 || write(file, data.data(), size) != static_cast<ssize_t>(size) ||
      lseek(file, 0, SEEK_SET) != 0) {
    return -1;
  }
  return file;
}

// The sizes of the attacker's jobs' data files, smallest first.
std::vector<std::uintmax_t> AttackerDataSizes(SpoolerAttackTest& t);

// Three connections, each taking handles (or documents) until refused.
std::string HoldMany(Held& held, bool documents) {
  std::string counts;
  win::DWORD refusal = 0;
  for (int i = 0; i < 3; ++i) {
    RawClient& client = held.New();
    if (!client.Connect()) return "cannot connect";
    counts += (counts.empty() ? "" : ", ") + OpenUntilRefused(client, documents, &refusal);
  }
  return (documents ? "documents " : "handles ") + counts + "; then error " + std::to_string(refusal);
}

const SocketAttack kSocketAttacks[] = {
    {"OutputFileWrittenAsRoot",
     [](SpoolerAttackTest& t, Held&) {
       OpenedPrinter p(L"Shared", sp::PRINTER_ACCESS_USE);
       sp::DocInfo1 doc;
       doc.document_name = L"evil";
       doc.output_file = FromUtf8(t.Secret());
       win::DWORD job = 0;
       return "StartDocPrinter: " + std::to_string(sp::StartDocPrinter(p.get(), doc, &job));
     },
     "StartDocPrinter: 5", nullptr, nullptr},
    {"OwnerRaisesItsPriority",
     [](SpoolerAttackTest&, Held&) {
       OpenedPrinter p(L"Shared", sp::PRINTER_ACCESS_USE);
       sp::DocInfo1 doc;
       doc.document_name = L"mine";
       win::DWORD job = 0;
       if (sp::StartDocPrinter(p.get(), doc, &job) != 0 || sp::EndDocPrinter(p.get()) != 0) {
         return std::string("cannot print");
       }
       sp::JobInfo2 info;
       (void)sp::GetJob(p.get(), job, &info);
       info.priority = 99;
       const win::DWORD set = sp::SetJob(p.get(), job, info);
       (void)sp::GetJob(p.get(), job, &info);
       std::string report =
           "SetJob " + std::to_string(set) + ", priority " + std::to_string(info.priority);
       // What an owner keeps.
       report += "; pause " + std::to_string(sp::SetJobCommand(p.get(), job, sp::JOB_CONTROL_PAUSE));
       report += ", resume " + std::to_string(sp::SetJobCommand(p.get(), job, sp::JOB_CONTROL_RESUME));
       report += ", cancel " + std::to_string(sp::SetJobCommand(p.get(), job, sp::JOB_CONTROL_DELETE));
       return report;
     },
     "SetJob 5, priority 1; pause 0, resume 0, cancel 0", nullptr, nullptr},
    {"HoldsEveryConnection",
     [](SpoolerAttackTest&, Held& held) {
       int served = 0, busy = 0;
       for (int i = 0; i < 330; ++i) {
         RawClient& client = held.New();
         if (!client.Connect()) return "served " + std::to_string(served) + ", then no connection";
         const win::DWORD error = client.Call(Request(wire::Op::EnumPorts));
         if (error == 0) {
           ++served;
         } else if (error == win::ERROR_PIPE_BUSY) {
           ++busy;
         } else {
           return "served " + std::to_string(served) + ", then error " + std::to_string(error);
         }
       }
       return "served " + std::to_string(served) + ", busy " + std::to_string(busy);
     },
     "served 16, busy 314", nullptr,
     [](SpoolerAttackTest& t) {
       t.BystanderIsServed();
       t.RefusalLoggedOnce();
       // The attacker's own client is told why.
       int code = -1;
       const std::string out =
           t.attacker_->Run({"/usr/bin/timeout", "30", BinDir() + "/ktprint", "printers"}, &code);
       EXPECT_EQ(code, 1);
       EXPECT_NE(out.find("error 231: All pipe instances are busy."), std::string::npos) << out;
     }},
    {"SendsNothingOrPartOfARequest",
     [](SpoolerAttackTest&, Held&) {
       RawClient idle, silent, partial;
       if (!idle.Connect() || idle.Call(Request(wire::Op::EnumPorts)) != 0) return std::string("no service");
       if (!silent.Connect() || !partial.Connect()) return std::string("cannot connect");
       wire::Writer part;
       part.U32(100).U32(static_cast<std::uint32_t>(wire::Op::EnumPorts));
       partial.Send(part.data());
       // Closed after the time limit, which both have passed before the
       // client that waits between requests has waited as long.
       const bool silent_closed = silent.ClosedByServer(20000);
       const bool partial_closed = partial.ClosedByServer(20000);
       const bool idle_answers = idle.Call(Request(wire::Op::EnumPorts)) == 0;
       return std::string("silent ") + (silent_closed ? "closed" : "open") + ", partial " +
              (partial_closed ? "closed" : "open") + ", idle " + (idle_answers ? "answered" : "dropped");
     },
     "silent closed, partial closed, idle answered", nullptr,
     [](SpoolerAttackTest& t) { t.RefusalLoggedOnce(); }},
    {"AnnouncesLargeRequests",
     [](SpoolerAttackTest&, Held& held) {
       wire::Writer announce;
       announce.U32(wire::kMaxRequest).U32(static_cast<std::uint32_t>(wire::Op::EnumPorts));
       const std::string bytes = announce.data();
       // Each connection's first byte: its thread serves it, waiting for
       // the rest. Then the rest of the announcement and a byte, after
       // which the server has made what room it makes for the request.
       std::vector<RawClient*> clients;
       for (int i = 0; i < 16; ++i) {
         clients.push_back(&held.New());
         if (!clients.back()->Connect() || !clients.back()->Send(bytes.substr(0, 1))) {
           return std::string("cannot connect");
         }
       }
       for (const std::string& part : {std::string(), bytes.substr(1, 4)}) {
         for (RawClient* client : clients) {
           if (!part.empty() && !client->Send(part)) return std::string("cannot send");
         }
         for (RawClient* client : clients) {
           if (!WaitFor([&] { return client->AllRead(); }, 10s)) return std::string("not read");
         }
         if (part.empty()) held.Midway();
       }
       return std::string("announced on 16 connections");
     },
     "announced on 16 connections",
     [](SpoolerAttackTest& t) { t.baseline_kib_ = ResidentKiB(t.spooler_); },
     [](SpoolerAttackTest& t) {
       const long grown = ResidentKiB(t.spooler_) - t.baseline_kib_;
       EXPECT_LT(grown, 4 * 1024) << "ktspoold grew by " << grown << " KiB";
     }},
    {"EndsInTheMiddleOfADocument",
     [](SpoolerAttackTest&, Held& held) {
       // One document through its bytes, one through a file handed over
       // and left at once: the attacker ends while both are open.
       RawClient& streaming = held.New();
       RawClient& handing = held.New();
       const std::uint32_t streamed = streaming.OpenDocument(L"Shared");
       const std::uint32_t handed = handing.OpenDocument(L"Shared");
       const platform::FileHandle file(OwnFile(2u << 20));
       if (streamed == 0 || handed == 0 || !file.valid()) return std::string("cannot start");
       if (!streaming.StartStream(streamed, 8u << 20, 1u << 20) || !handing.HandOver(handed, file.get())) {
         return std::string("cannot send");
       }
       if (!WaitFor([&] { return streaming.AllRead(); }, 10s)) return std::string("not read");
       held.Midway();
       return std::string("ended midway");
     },
     "ended midway",
     [](SpoolerAttackTest& t) {
       std::vector<std::uintmax_t> sizes;
       EXPECT_TRUE(WaitFor([&] {
         sizes = AttackerDataSizes(t);
         return sizes == std::vector<std::uintmax_t>{1u << 20, 2u << 20};
       }, 10s)) << "the documents hold " << ::testing::PrintToString(sizes);
     },
     nullptr},
    {"StallsInTheMiddleOfADocument",
     [](SpoolerAttackTest&, Held& held) {
       RawClient& client = held.New();
       const std::uint32_t handle = client.OpenDocument(L"Shared");
       if (handle == 0 || !client.StartStream(handle, 8u << 20, 64u << 10)) return std::string("cannot start");
       return std::string(client.ClosedByServer(20000) ? "closed" : "open");
     },
     "closed", nullptr, [](SpoolerAttackTest& t) { t.RefusalLoggedOnce(); }},
    {"HandsOverWhatRootMayNotReadForIt",
     [](SpoolerAttackTest&, Held& held) {
       RawClient& client = held.New();
       const std::uint32_t handle = client.OpenDocument(L"Shared");
       int ends[2];
       if (handle == 0 || pipe2(ends, O_CLOEXEC) != 0) return std::string("cannot start");
       const platform::FileHandle reading(ends[0]), writing(ends[1]);
       const platform::FileHandle own(OwnFile(4));
       const std::string own_path = "/proc/self/fd/" + std::to_string(own.get());
       struct Handed {
         const char* what;
         platform::FileHandle file;
       };
       Handed handed[] = {
           {"pipe", platform::FileHandle(dup(reading.get()))},
           {"folder", platform::FileHandle(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC))},
           {"write-only", platform::FileHandle(open(own_path.c_str(), O_WRONLY | O_CLOEXEC))},
           {"path only", platform::FileHandle(open("/etc/shadow", O_PATH | O_CLOEXEC))},
           {"kernel's", platform::FileHandle(open("/proc/self/status", O_RDONLY | O_CLOEXEC))},
           {"own", platform::FileHandle(dup(own.get()))},
       };
       std::string report;
       for (const Handed& h : handed) {
         if (!h.file.valid()) return std::string("cannot open ") + h.what;
         wire::Writer request = Request(wire::Op::WritePrinterFromFile);
         request.U32(handle);
         std::string results;
         const win::DWORD error = client.Call(request, &results, h.file.get());
         report += std::string(report.empty() ? "" : ", ") + h.what + " " + std::to_string(error) +
                   " (" + std::to_string(wire::Reader(results).U64()) + " bytes)";
       }
       // A file to print comes with its descriptor, and nothing else with one.
       RawClient& without = held.New();
       const std::uint32_t other = without.OpenDocument(L"Shared");
       wire::Writer bare = Request(wire::Op::WritePrinterFromFile);
       bare.U32(other);
       RawClient& elsewhere = held.New();
       if (other == 0 || !elsewhere.Connect()) return std::string("cannot connect");
       report += "; none: " + std::string(without.Call(bare) == kNoAnswer ? "closed" : "answered");
       report += "; elsewhere: " + std::string(elsewhere.Call(Request(wire::Op::EnumPorts), nullptr,
                                                               own.get()) == kNoAnswer
                                                   ? "closed"
                                                   : "answered");
       return report;
     },
     "pipe 6 (0 bytes), folder 6 (0 bytes), write-only 6 (0 bytes), path only 6 (0 bytes), "
     "kernel's 6 (0 bytes), own 0 (4 bytes); none: closed; elsewhere: closed",
     nullptr, nullptr},
    {"HoldsHandles", [](SpoolerAttackTest&, Held& held) { return HoldMany(held, false); },
     "handles 32, 32, 0; then error 1816", nullptr,
     [](SpoolerAttackTest& t) { t.BystanderIsServed(); }},
    {"HoldsDocuments", [](SpoolerAttackTest&, Held& held) { return HoldMany(held, true); },
     "documents 8, 8, 0; then error 1816", nullptr,
     [](SpoolerAttackTest& t) {
       t.BystanderIsServed();
       std::istringstream limits(ProcessLine(t.spooler_, "limits", "Max open files"));
       std::string soft, hard;
       limits >> soft >> hard;
       EXPECT_EQ(soft, hard) << "ktspoold kept its starter's descriptor limit";
     }},
};

std::vector<std::uintmax_t> AttackerDataSizes(SpoolerAttackTest& t) {
  const std::wstring attacker = FromUtf8(t.attacker_->name());
  std::vector<std::uintmax_t> sizes;
  for (const sp::JobInfo2& job : Jobs(L"Shared")) {
    std::error_code error;
    if (job.user_name == attacker) sizes.push_back(std::filesystem::file_size(sp::JobDataPath(job.job_id), error));
  }
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

void PrintTo(const SocketAttack& attack, std::ostream* out) { *out << attack.name; }

class SocketAttackTest : public SpoolerAttackTest,
                         public ::testing::WithParamInterface<SocketAttack> {};

TEST_P(SocketAttackTest, IsRefusedAndOthersAreServed) {
  const SocketAttack& c = GetParam();
  auto here = [&](void (*step)(SpoolerAttackTest&)) {
    return step != nullptr ? std::function<void()>([this, step] { step(*this); })
                           : std::function<void()>();
  };
  const std::string report = RunAttack([&](Held& held) { return c.attack(*this, held); },
                                       here(c.midway), here(c.meanwhile));
  EXPECT_EQ(report, c.expected);
  // The attacker gained nothing: the documents its connections left open
  // are cancelled, and the root's files are as they were.
  const std::wstring attacker = FromUtf8(attacker_->name());
  EXPECT_TRUE(WaitFor([&] {
    std::vector<sp::JobInfo2> jobs = Jobs(L"Shared");
    return std::none_of(jobs.begin(), jobs.end(),
                        [&](const sp::JobInfo2& job) { return job.user_name == attacker; });
  }, 10s)) << "a job of the attacker stays";
  EXPECT_FALSE(platform::IsFile(Secret()));
}

INSTANTIATE_TEST_SUITE_P(Attacks, SocketAttackTest, ::testing::ValuesIn(kSocketAttacks),
                         [](const auto& info) { return std::string(info.param.name); });

// One account connects to the socket and hangs up, over and over, from one
// process that holds nothing, while another account prints. Connections
// that wait to be taken fill the socket's queue for a moment at a time: a
// busy socket, which the printing account's client waits for, so each print
// goes through.
TEST_F(SpoolerAttackTest, AConnectAndHangUpLoopLeavesOthersPrinting) {
  std::string path;
  ASSERT_EQ(platform::ObjectPath(platform::ObjectKind::Pipe, sp::kSpoolerPipeName, &path), 0u);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  int started[2], stop[2];
  ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
  int code = -1;
  std::thread attack([&] {
    code = attacker_->RunFunction([&] {
      for (long round = 1;; ++round) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return 1;
        static_cast<void>(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address));
        close(fd);
        if (round == 1000 && write(started[1], "!", 1) != 1) return 1;
        pollfd told{stop[0], POLLIN, 0};
        if (round % 64 == 0 && poll(&told, 1, 0) == 1) return 0;
      }
    }, {started[1], stop[0]});
  });
  pollfd going{started[0], POLLIN, 0};
  const bool attacking = poll(&going, 1, 30000) == 1;
  int failed = 0;
  std::string failures;
  if (attacking) {
    const std::string ktprint = BinDir() + "/ktprint";
    for (int i = 0; i < 30; ++i) {
      int printed = -1;
      const std::string out =
          bystander_->Run({"/usr/bin/timeout", "60", ktprint, "print", "Shared", document_}, &printed);
      if (printed != 0) {
        ++failed;
        failures = out;
      }
    }
  }
  EXPECT_EQ(write(stop[1], "!", 1), 1);
  attack.join();
  for (int fd : {started[0], started[1], stop[0], stop[1]}) close(fd);
  ASSERT_TRUE(attacking) << "the attacker never got going";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(failed, 0) << "prints of the bystander failed, the last with: " << failures;
  const std::wstring bystander = FromUtf8(bystander_->name());
  const std::vector<sp::JobInfo2> jobs = Jobs(L"Shared");
  EXPECT_EQ(std::count_if(jobs.begin(), jobs.end(),
                          [&](const sp::JobInfo2& job) { return job.user_name == bystander; }),
            30 - failed);
}

// --- The disk -------------------------------------------------------------------

// Nobody fills the state root's file system by printing, neither an account
// that prints without end (/dev/zero) nor one whose document is larger than
// the room left: ktspoold runs as root, which the blocks a file system keeps
// back for root do not stop. An account's spooling stops where its jobs
// would hold more than stays free above kSpoolReserve of what accounts
// without privileges may use, root's kSpoolFloor short of that, with 112 as
// at a full disk, and the cut job goes; what fits is printed as before.
class SpoolerDiskRoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = AccountsSkipReason(); !why.empty()) GTEST_SKIP() << why;
    if (!disk_.mounted()) GTEST_SKIP() << "a small file system cannot be mounted here";
    account_ = std::make_unique<LocalAccount>("ktd");
    if (!account_->made()) GTEST_SKIP() << "useradd could not create a local account";
  }

  // The accounts print to "Shared", paused, through ktspoold: they pass
  // through to the socket and read their documents beside the root. Skips
  // the test where they cannot run the build's programs.
  void ServeShared() {
    ASSERT_EQ(chmod(disk_.Outside(".").c_str(), 0711), 0);
    ASSERT_EQ(chmod(disk_.Path().c_str(), 02771), 0);
    int code = -1;
    const std::string out = account_->Run({"ktprint"}, &code);
    if (code != 2) GTEST_SKIP() << "the account cannot run the build's programs: " << out;
    AddPrinterOn(L"Shared", L"nul");
    PausePrinter(L"Shared");
    (void)sp::StartSpooler();
    ASSERT_TRUE(SpoolerServes()) << "ktspoold never served its socket";
  }

  SmallDiskRoot disk_{"96m"};
  std::unique_ptr<LocalAccount> account_;
};

TEST_F(SpoolerDiskRoomTest, SpoolingLeavesTheFileSystemItsReserve) {
  const SmallDiskRoot& disk = disk_;
  const LocalAccount& account = *account_;
  ServeShared();
  if (IsSkipped() || HasFatalFailure()) return;
  int code = -1;
  std::string out;

  ASSERT_GT(disk.Available(), sp::kSpoolReserve + (8u << 20));
  const std::string small = disk.Outside("small.bin");
  const std::string root_large = disk.Outside("root_large.bin");
  const std::string account_large = disk.Outside("account_large.bin");
  WriteFileBytes(small, RandomBytes(1u << 20, 2));
  // Each fits the disk, not the room of its printer.
  WriteFileBytes(root_large, RandomBytes(disk.Available() - sp::kSpoolFloor + (4u << 20), 3));
  WriteFileBytes(account_large,
                 RandomBytes((disk.Available() - sp::kSpoolReserve) / 2 + (4u << 20), 4));
  for (const std::string& input : {small, root_large, account_large}) {
    ASSERT_EQ(chmod(input.c_str(), 0644), 0);
  }
  struct Case {
    const char* what;
    bool by_account;
    std::string input;
    // What a refused print is told after its number; nullptr: it prints.
    const char* refused;
  };
  // Root may take the reserve, so its jobs find the disk full; an account
  // is told of its share.
  const char* const full = "error 112: The spool disk is full; there is no room for this document now.";
  const char* const share = "error 112: Your jobs hold ";
  const Case cases[] = {
      {"root, what fits", false, small, nullptr},
      {"root, more than the room", false, root_large, full},
      {"root, without end", false, "/dev/zero", full},
      {"an account, what fits", true, small, nullptr},
      {"an account, more than its share", true, account_large, share},
      {"an account, without end", true, "/dev/zero", share},
  };
  std::size_t queued = 0;
  for (const Case& c : cases) {
    const std::string ktprint = BinDir() + "/ktprint";
    out = c.by_account
              ? account.Run({"/usr/bin/timeout", "60", ktprint, "print", "Shared", c.input}, &code)
              : RunTool("ktprint print Shared '" + c.input + "'", &code);
    if (c.refused != nullptr) {
      EXPECT_EQ(code, 1) << c.what;
      EXPECT_NE(out.find(c.refused), std::string::npos) << c.what << ": " << out;
    } else {
      EXPECT_EQ(code, 0) << c.what << ": " << out;
      ++queued;
    }
    EXPECT_TRUE(WaitFor([&] { return Jobs(L"Shared").size() == queued; }, 10s))
        << c.what << ": the cut job stayed, or the job was not queued";
    EXPECT_GE(disk.Available(), c.by_account ? sp::kSpoolReserve : sp::kSpoolFloor) << c.what;
  }
  // ktspoold said whose documents it refused: the account's, once within
  // the minute.
  ExpectLoggedOnce(disk.Path() + "/ktlog.txt",
                   "[Error]Refused to spool a document of user " + account.name() + " to Shared");
}

// An account's one write from memory larger than its share streams through
// the socket and is refused with 112 where the share ends: nothing of the
// document stays, and the rest of the write is taken and dropped, so the
// account's connection goes on serving its next document.
TEST_F(SpoolerDiskRoomTest, AWriteBeyondTheShareIsRefusedWhereTheShareEnds) {
  const SmallDiskRoot& disk = disk_;
  const LocalAccount& account = *account_;
  ASSERT_EQ(chmod(disk.Path().c_str(), 02771), 0);
  AddPrinterOn(L"Shared", L"nul");
  PausePrinter(L"Shared");
  (void)sp::StartSpooler();
  ASSERT_TRUE(SpoolerServes()) << "ktspoold never served its socket";
  const std::uint64_t share = (disk.Available() - sp::kSpoolReserve) / 2;
  const std::string large = RandomBytes(share + (8u << 20), 6);
  const int code = account.RunFunction([&] {
    OpenedPrinter p(L"Shared", sp::PRINTER_ACCESS_USE);
    win::DWORD job = 0;
    win::DWORD written = 0;
    if (sp::StartDocPrinter(p.get(), sp::DocInfo1{L"too large", L"", L"", 0, L""}, &job) != 0) return 10;
    if (sp::WritePrinter(p.get(), large.data(), large.size(), &written) != win::ERROR_DISK_FULL) return 11;
    if (platform::GetLastError() != win::ERROR_DISK_FULL || written != 0) return 12;
    if (sp::EndDocPrinter(p.get()) != 0) return 13;
    if (sp::StartDocPrinter(p.get(), sp::DocInfo1{L"next", L"", L"", 0, L""}, &job) != 0) return 14;
    if (sp::WritePrinter(p.get(), "next", 4, &written) != 0 || sp::EndDocPrinter(p.get()) != 0) return 15;
    return 0;
  });
  EXPECT_EQ(code, 0);
  const std::vector<sp::JobInfo2> jobs = Jobs(L"Shared");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].document, L"next");
  EXPECT_EQ(ReadFileBytes(sp::JobDataPath(jobs[0].job_id)), "next");
  EXPECT_GE(disk.Available(), sp::kSpoolReserve);
}

// A refused print tells its account why, and the log says the same of the
// account: its own jobs hold its share (with the figure, which cancelling
// or waiting lowers), other accounts' jobs hold the disk (the refused
// account holds nothing and is not blamed), or the disk is full.
TEST_F(SpoolerDiskRoomTest, ARefusalTellsTheAccountWhoseJobsHoldTheDisk) {
  const SmallDiskRoot& disk = disk_;
  const LocalAccount& account = *account_;
  const LocalAccount other("kte");
  if (!other.made()) GTEST_SKIP() << "useradd could not create a local account";
  ServeShared();
  if (IsSkipped() || HasFatalFailure()) return;
  int code = -1;
  std::string out;
  const std::string piece = disk.Outside("piece.bin");
  const std::string small = disk.Outside("small.bin");
  WriteFileBytes(piece, RandomBytes(4u << 20, 7));
  WriteFileBytes(small, RandomBytes(1u << 20, 8));
  for (const std::string& input : {piece, small}) ASSERT_EQ(chmod(input.c_str(), 0644), 0);
  const auto print = [&](const LocalAccount& who, const std::string& input) {
    return who.Run({"/usr/bin/timeout", "60", BinDir() + "/ktprint", "print", "Shared", input}, &code);
  };
  const std::string log = disk.Path() + "/ktlog.txt";

  // Its own jobs, queued until it is refused.
  for (int i = 0; i < 64; ++i) {
    out = print(account, piece);
    if (code != 0) break;
  }
  EXPECT_EQ(code, 1);
  const std::string own = "ktprint: error 112: Your jobs hold ";
  const std::string share = " MiB of the spool disk, as much as one account may hold now; cancel some of them "
                            "or wait for them to print.";
  const std::size_t figure_at = out.find(own);
  ASSERT_NE(figure_at, std::string::npos) << out;
  ASSERT_NE(out.find(share, figure_at), std::string::npos) << out;
  // Its queued jobs and what the refused document had taken when refused.
  const double figure = std::stod(out.substr(figure_at + own.size())) * (1u << 20);
  const double queued = static_cast<double>(sp::HeldByAccount(sp::Db(), FromUtf8(account.name()), 0));
  EXPECT_GT(queued, 0);
  EXPECT_GE(figure, queued - (1u << 19)) << out;
  EXPECT_LE(figure, queued + (9u << 19)) << out;
  ExpectLoggedOnce(log, "[Error]Refused to spool a document of user " + account.name() +
                            " to Shared: its jobs hold ");

  // Root holds all but a little above the reserve: the other account, which
  // holds nothing, is refused for others' jobs.
  const std::string root_jobs = disk.Outside("root.bin");
  WriteFileBytes(root_jobs, RandomBytes(disk.Available() - sp::kSpoolReserve - (512u << 10), 9));
  out = RunTool("ktprint print Shared '" + root_jobs + "'", &code);
  ASSERT_EQ(code, 0) << out;
  out = print(other, small);
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("ktprint: error 112: The spool disk is held by other accounts' jobs; there is no "
                     "room for this document now."),
            std::string::npos)
      << out;
  ExpectLoggedOnce(log, "[Error]Refused to spool a document of user " + other.name() +
                            " to Shared: the disk is held by other accounts' jobs");

  // No job holds anything, the disk is full of other files.
  {
    OpenedPrinter p(L"Shared");
    ASSERT_EQ(sp::SetPrinterCommand(p.get(), sp::PRINTER_CONTROL_PURGE), 0u);
  }
  ASSERT_TRUE(WaitFor([] { return Jobs(L"Shared").empty(); }, 10s));
  {
    const platform::FileHandle filler(open((disk.Path() + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(filler.valid());
    ASSERT_EQ(posix_fallocate(filler.get(), 0, static_cast<off_t>(disk.Available() - sp::kSpoolReserve / 2)), 0);
  }
  out = print(other, small);
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("ktprint: error 112: The spool disk is full; there is no room for this document now."),
            std::string::npos)
      << out;
  disk.Empty();
}

// A document an administrator spools for another account's job (the print
// service's reprints) takes that account's room: an ordinary account's
// share and the reserve hold for it, and its refusal names the account.
TEST_F(SpoolerDiskRoomTest, ADocumentSpooledForAnAccountsJobTakesThatAccountsRoom) {
  const SmallDiskRoot& disk = disk_;
  const LocalAccount& account = *account_;
  std::vector<std::wstring> lines;
  sp::SetLogWriter([&](sp::LogLevel, const std::wstring& line) { lines.push_back(line); });
  AddPrinterOn(L"Held", L"nul");
  PausePrinter(L"Held");
  const std::string chunk = RandomBytes(1u << 20, 5);
  // Spools 1 MiB blocks until refused; the bytes spooled.
  const auto spool = [&](const std::wstring& on_behalf_of) {
    OpenedPrinter p(L"Held");
    sp::DocInfo1 doc;
    doc.document_name = L"reprint";
    doc.on_behalf_of = on_behalf_of;
    win::DWORD job = 0;
    EXPECT_EQ(sp::StartDocPrinter(p.get(), doc, &job), 0u);
    std::uint64_t spooled = 0;
    while (spooled < (256u << 20) &&
           sp::WritePrinter(p.get(), chunk.data(), chunk.size(), nullptr) == 0) {
      spooled += chunk.size();
    }
    EXPECT_EQ(platform::GetLastError(), win::ERROR_DISK_FULL);
    EXPECT_EQ(sp::EndDocPrinter(p.get()), 0u) << "a refused document is discarded, no failure";
    return spooled;
  };
  const std::uint64_t above = disk.Available() - sp::kSpoolReserve;
  const std::uint64_t for_account = spool(FromUtf8(account.name()));
  EXPECT_LE(for_account, above / 2);
  EXPECT_GE(for_account + (2u << 20), above / 2);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], L"Refused to spool a document of user " + FromUtf8(account.name()) +
                        L" to Held: its jobs hold " + sp::MiBText(for_account) +
                        L", as much as one account may hold now");
  // Root's own, the same way, goes down to the floor.
  const std::uint64_t available = disk.Available();
  const std::uint64_t for_root = spool(L"root");
  EXPECT_GE(for_root + (2u << 20), available - sp::kSpoolFloor);
  EXPECT_TRUE(Jobs(L"Held").empty()) << "a refused document stayed";
  sp::SetLogWriter(nullptr);
}

// --- Outputs the despooler writes as root -------------------------------------

// An administrator's printer writes to a path in a drop folder that every
// account writes (sticky, as /tmp is), through its port or a document's
// output file; the attacker has put something there first. A link or a FIFO
// at the output's name is replaced, never followed nor opened; a linked
// folder on the way is refused.
struct PlantedOutput {
  const char* name;
  // Run as the attacker; 0 when planted.
  int (*plant)(const std::string& drop, const std::string& secret_folder);
  // Where the output goes, below the drop folder.
  const char* output;
  // Whether the despooler must refuse to write there; else the output
  // replaces what was planted.
  bool refused;
};

const PlantedOutput kPlantedOutputs[] = {
    {"NothingPlanted", [](const std::string&, const std::string&) { return 0; }, "out.prn", false},
    {"LinkedFolderOnTheWay",
     [](const std::string& drop, const std::string& secret) {
       return symlink(secret.c_str(), (drop + "/sub").c_str());
     },
     "sub/out.prn", true},
    {"LinkAsTheOutput",
     [](const std::string& drop, const std::string& secret) {
       return symlink((secret + "/target").c_str(), (drop + "/out.prn").c_str());
     },
     "out.prn", false},
    {"FifoAsTheOutput",
     [](const std::string& drop, const std::string&) {
       return mkfifo((drop + "/out.prn").c_str(), 0666);
     },
     "out.prn", false},
};

void PrintTo(const PlantedOutput& planted, std::ostream* out) { *out << planted.name; }

class PlantedOutputTest
    : public SpoolerAttackTest,
      public ::testing::WithParamInterface<std::tuple<PlantedOutput, bool>> {};

// The type of what is at path, not following a link.
mode_t TypeAt(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

TEST_P(PlantedOutputTest, IsNeverFollowedNorWaitedOn) {
  const auto& [planted, through_output_file] = GetParam();
  const std::string drop = root_.File("drop");
  ASSERT_EQ(mkdir(drop.c_str(), 0700), 0);
  ASSERT_EQ(chmod(drop.c_str(), 01777), 0);
  WriteFileBytes(Secret(), "root's own\n");
  ASSERT_EQ(chmod(Secret().c_str(), 0600), 0);
  const std::string secret_folder = root_.File("secret");
  ASSERT_EQ(attacker_->RunFunction([&] { return planted.plant(drop, secret_folder); }), 0);
  const std::string output = drop + "/" + planted.output;
  const std::string first = drop + "/" + std::string(planted.output).substr(0, std::string(planted.output).find('/'));
  const mode_t planted_type = TypeAt(first);

  const std::string data = "the administrator's job\n";
  if (through_output_file) {
    AddPrinterOn(L"Out", L"nul");
    OpenedPrinter p(L"Out");
    sp::DocInfo1 doc;
    doc.document_name = L"to a file";
    doc.output_file = FromUtf8(output);
    win::DWORD job = 0;
    ASSERT_EQ(sp::StartDocPrinter(p.get(), doc, &job), 0u);
    ASSERT_EQ(sp::WritePrinter(p.get(), data.data(), data.size(), nullptr), 0u);
    ASSERT_EQ(sp::EndDocPrinter(p.get()), 0u);
  } else {
    AddPrinterOn(L"Out", FromUtf8(output));
    PrintBytes(L"Out", data);
  }
  ASSERT_TRUE(WaitFor([] {
    std::vector<sp::JobInfo2> jobs = Jobs(L"Out");
    return jobs.empty() || (jobs[0].status & sp::JOB_STATUS_ERROR) != 0;
  }, 10s)) << "the job neither went out nor failed";

  std::vector<sp::JobInfo2> jobs = Jobs(L"Out");
  EXPECT_EQ(ReadFileBytes(Secret()), "root's own\n");
  std::vector<std::string> in_secret;
  for (const auto& entry : std::filesystem::directory_iterator(secret_folder)) {
    in_secret.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(in_secret, std::vector<std::string>{"target"});
  if (!planted.refused) {
    EXPECT_TRUE(jobs.empty());
    EXPECT_EQ(TypeAt(output), S_IFREG);
    EXPECT_EQ(ReadFileBytes(output), data);
    return;
  }
  ASSERT_EQ(jobs.size(), 1u) << "the output was written";
  // The only refused case: the linked folder, which the status names.
  EXPECT_EQ(jobs[0].status_text, L"Cannot write the output file; refused " + FromUtf8(first) +
                                     L", owned by " + FromUtf8(attacker_->name()) +
                                     L": it is a link that another account made");
  EXPECT_EQ(TypeAt(first), planted_type) << "what was planted was replaced";
  // A refused output holds nothing: the job is cancelled at once.
  OpenedPrinter p(L"Out");
  ASSERT_EQ(sp::SetJobCommand(p.get(), jobs[0].job_id, sp::JOB_CONTROL_DELETE), 0u);
  EXPECT_TRUE(WaitFor([] { return Jobs(L"Out").empty(); }, 10s));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, PlantedOutputTest,
    ::testing::Combine(::testing::ValuesIn(kPlantedOutputs), ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "ThroughOutputFile" : "ThroughPort");
    });

}  // namespace
}  // namespace kttest
