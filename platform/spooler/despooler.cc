#include "platform/spooler/despooler.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <set>
#include <thread>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/lock.h"
#include "platform/root.h"
#include "platform/spooler/caller.h"
#include "platform/spooler/fault_injection.h"
#include "platform/spooler/port_io.h"
#include "platform/spooler/records.h"
#include "platform/spooler/service_holdings.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/spooler_log.h"
#include "platform/spooler/store.h"
#include "platform/text.h"

extern char** environ;

namespace platform::spooler {
namespace {

// A job may go out when it is neither paused, being deleted, still spooling
// nor printing, its printer is not paused and it is not parked: a job whose
// port has no device waits (retry_at = kParked) until its printer is changed
// or the job is restarted, which set retry_at back to 0.
constexpr const char* kReadyJob =
    "(j.status & 29) = 0 AND (p.status & 1) = 0 AND j.retry_at < 9223372036854775807";
constexpr std::int64_t kParked = std::numeric_limits<std::int64_t>::max();
// How often the despooler looks for jobs whose writer died while spooling.
constexpr std::int64_t kSweepMs = 1000;

void Wake() {
  int fd = open(DespoolerWakePath().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  char byte = 1;
  if (write(fd, &byte, 1) < 0) {
    // A full FIFO wakes the despooler just the same.
  }
  close(fd);
}

// Whether the job's row marks it printing: taken by a despooler and its end
// not yet recorded.
[[maybe_unused]] bool MarkedPrinting(std::int64_t job_id) {
  Statement find(Db(), "SELECT 1 FROM jobs WHERE id = ?1 AND (status & 16) != 0");
  find.Bind(1, job_id);
  return find.Step() == SQLITE_ROW;
}

// Whether a job's data file is gone; one that cannot be looked at for
// another reason is left to the port's write, which says why.
bool DataGone(const std::string& data_path) {
  struct stat data;
  return lstat(data_path.c_str(), &data) != 0 && errno == ENOENT;
}

bool HasPendingJobs(sqlite3* db) {
  std::string sql = std::string("SELECT 1 FROM jobs j JOIN printers p ON p.id = j.printer_id WHERE ") +
                    kReadyJob + " LIMIT 1";
  Statement pending(db, sql.c_str());
  return pending.Step() == SQLITE_ROW;
}

// Starts ktspoold; true when a despooler holds the root on return: the one
// started, or another that took the root first.
bool StartDespooler() {
  std::string program = ExecutableDir() + "/ktspoold";
  std::string root = RootPath();
  char* argv[] = {program.data(), root.data(), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, program.c_str(), &files, &attr, argv, environ) == 0) {
    // ktspoold detaches: its first process forks and ends as soon as the
    // child holds the root (exit code 0) or has left it. So this wait is
    // short and leaves no zombie behind.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  return status == 0 || DespoolerRunning();
}

// The identity of the root folder now at the root's path.
bool RootIdentity(struct stat* identity) { return stat(RootPath().c_str(), identity) == 0; }

// Whether the root a despooler started in, with its store, is still at the
// root's path. A root made again at the same path is another folder, with a
// store and a despooler of its own: the old despooler would only go on
// sending the old store's jobs, from files nobody else sees, beside it.
bool RootStillThere(const struct stat& root, const std::string& db_path) {
  struct stat now {};
  return RootIdentity(&now) && now.st_dev == root.st_dev && now.st_ino == root.st_ino &&
         access(db_path.c_str(), F_OK) == 0;
}

// --- The despooler process ---------------------------------------------------

class Despooler {
 public:
  explicit Despooler(const DespoolerOptions& options) : options_(options) {}
  int Run();

 private:
  void RecoverInterruptedJobs();
  // Starts a thread for every printer with a job ready and none running.
  // Returns the earliest time a failed job is due again (or max).
  std::int64_t Schedule();
  // A job that went out to its port, and how.
  struct Sent {
    std::int64_t job_id = 0;  // 0: none
    win::DWORD error = win::ERROR_SUCCESS;
    std::wstring status_text;
    // A failed job that trying again cannot help: it waits until it is
    // restarted or its printer changes.
    bool parked = false;
    // Sent through a pipe port (service_holdings.h records its delivery),
    // and taken now by the receiver.
    bool to_pipe = false;
    bool taken_now = false;
  };
  // A job taken to go out: its port (the job's own output file, else its
  // printer's first port) and the account it belongs to, whose output the
  // file its port names is (port_io.h).
  // sent_before: an earlier take had marked it for a port that is a file
  // path (the jobs table's data_to_port), so its data may have gone there.
  struct Taken {
    std::int64_t job_id = 0;
    std::wstring port;
    std::wstring owner;
    bool sent_before = false;
  };
  enum class Advanced { kTaken, kNone, kFailed };
  void ServePrinter(std::int64_t printer_id) LOCKS_EXCLUDED(mutex_);
  // Writes the job to its port, and says how in *sent.
  void Send(const Taken& job, Sent* sent);
  // In one transaction: ends the job that went out (when sent names one)
  // and, when next is given, takes the printer's next ready job and marks
  // it printing. kFailed, changing nothing, when the transaction failed.
  Advanced Advance(std::int64_t printer_id, const Sent& sent, Taken* next);
  bool TakeNextJob(sqlite3* db, std::int64_t printer_id, Taken* next);
  // Records the sent job's end; *removed when its record went. False when
  // the store failed.
  bool EndJob(sqlite3* db, const Sent& sent, bool* removed);
  bool Cancelled(std::int64_t job_id);
  bool WaitForWake(std::int64_t timeout_ms);

  DespoolerOptions options_;
  int wake_fd_ = -1;
  Mutex mutex_;
  // The printers a thread of this despooler serves: one thread a printer.
  std::set<std::int64_t> busy_printers_ GUARDED_BY(mutex_);
};

void Despooler::RecoverInterruptedJobs() {
  sqlite3* db = Db();
  // A job left spooling by a writer that has ended (it could not finish its
  // document: killed, or on a full disk) will never be complete.
  RemoveAbandonedJobs(db);
  // Data an earlier despooler ended before it removed, of jobs that are no
  // more.
  RemoveStrayJobData(db);
  // Only the lock holder prints, so a job marked printing now was cut off by
  // an earlier despooler's end: it goes out again from the start.
  WriteTransaction txn(db);
  std::vector<std::int64_t> deleting;
  Statement find(db, "SELECT id FROM jobs WHERE (status & 20) = 20");
  while (find.Step() == SQLITE_ROW) deleting.push_back(find.Int(0));
  // A step that fails leaves its marks for the next despooler's start.
  for (std::int64_t id : deleting) (void)RemoveJob(db, id);
  Statement reset(db, "UPDATE jobs SET status = status & ~16 WHERE (status & 16) != 0");
  (void)reset.Run();
  (void)txn.Commit();
}

std::int64_t Despooler::Schedule() {
  sqlite3* db = Db();
  std::vector<std::int64_t> printers;
  std::int64_t next_retry = std::numeric_limits<std::int64_t>::max();
  {
    ReadTransaction view(db);
    std::string sql =
        std::string("SELECT j.printer_id, MIN(j.retry_at) FROM jobs j JOIN printers p ON "
                    "p.id = j.printer_id WHERE ") + kReadyJob + " GROUP BY j.printer_id";
    Statement ready(db, sql.c_str());
    std::int64_t now = NowMs();
    while (ready.Step() == SQLITE_ROW) {
      if (ready.Int(1) <= now) {
        printers.push_back(ready.Int(0));
      } else {
        next_retry = std::min(next_retry, ready.Int(1));
      }
    }
  }
  MutexLock lock(mutex_);
  for (std::int64_t printer : printers) {
    if (!busy_printers_.insert(printer).second) continue;
    std::thread([this, printer] { ServePrinter(printer); }).detach();
  }
  return next_retry;
}

bool Despooler::TakeNextJob(sqlite3* db, std::int64_t printer_id, Taken* next) {
  std::string sql =
      std::string("SELECT j.id, j.output_file, p.port, j.account, j.data_to_port FROM jobs j "
                  "JOIN printers p ON p.id = j.printer_id WHERE j.printer_id = ?1 AND "
                  "j.retry_at <= ?2 AND ") +
      kReadyJob + " ORDER BY j.priority DESC, j.id LIMIT 1";
  Statement find(db, sql.c_str());
  find.Bind(1, printer_id).Bind(2, NowMs());
  if (find.Step() != SQLITE_ROW) return false;
  next->job_id = find.Int(0);
  std::wstring output_file = find.Text(1);
  std::wstring ports = find.Text(2);
  next->port = !output_file.empty() ? output_file : ports.substr(0, ports.find(L','));
  next->owner = find.Text(3);
  next->sent_before = find.Int(4) != 0;
  // A port that is a file path may take the data file by a rename, which
  // no row records once done: the mark goes first, with the take.
  Statement mark(db,
                 "UPDATE jobs SET status = (status | 16) & ~2, status_text = '', "
                 "data_to_port = data_to_port | ?2 WHERE id = ?1");
  mark.Bind(1, next->job_id).Bind(2, KindOfPort(next->port) == PortKind::kFile ? 1 : 0);
  if (!mark.Run()) return false;
  // The print service's share of the job, should it take it, is there
  // before the service can be done with it.
  return KindOfPort(next->port) != PortKind::kPipe || NoteDeliveryTaken(db, next->job_id);
}

bool Despooler::Cancelled(std::int64_t job_id) {
  Statement find(Db(), "SELECT status FROM jobs WHERE id = ?1");
  find.Bind(1, job_id);
  return find.Step() != SQLITE_ROW || (find.Int(0) & JOB_STATUS_DELETING) != 0;
}

bool Despooler::EndJob(sqlite3* db, const Sent& sent, bool* removed) {
  *removed = sent.error == win::ERROR_SUCCESS || Cancelled(sent.job_id);
  // The job stops counting in its account's share, and the service's copy
  // starts, in one change.
  if (sent.to_pipe && !NoteDeliveryEnded(db, sent.job_id, *removed && sent.taken_now)) return false;
  // The data stays until the end is recorded: a despooler that ends before
  // that sends the job again.
  if (*removed) return RemoveJob(db, sent.job_id, JobData::kKeep);
  // A send that failed left the data where it was (a port that is a file
  // path takes it by a rename as its last step).
  Statement fail(db,
                 "UPDATE jobs SET status = (status & ~16) | 2, status_text = ?1, retry_at = ?2, "
                 "data_to_port = 0 WHERE id = ?3");
  std::int64_t retry_at = sent.parked ? kParked : NowMs() + options_.retry_ms;
  fail.Bind(1, sent.status_text).Bind(2, retry_at).Bind(3, sent.job_id);
  return fail.Run();
}

Despooler::Advanced Despooler::Advance(std::int64_t printer_id, const Sent& sent, Taken* next) {
  sqlite3* db = Db();
  WriteTransaction txn(db, GateLane::kFirst);
  if (!txn.ok()) return Advanced::kFailed;
  bool removed = false;
  if (sent.job_id != 0 && !EndJob(db, sent, &removed)) return Advanced::kFailed;
  const bool taken = next != nullptr && TakeNextJob(db, printer_id, next);
  if (!txn.Commit()) return Advanced::kFailed;
  if (removed) {
    // A despooler that ends here leaves the data to the next one's start.
    KillIfInjected(Operation::kRemoveSentData);
    unlink(JobDataPath(static_cast<std::uint32_t>(sent.job_id)).c_str());
  }
  return taken ? Advanced::kTaken : Advanced::kNone;
}

void Despooler::ServePrinter(std::int64_t printer_id) {
  Sent sent;
  Taken job;
  for (;;) {
    // A failing port holds the printer's queue until the job's retry is
    // due: its end takes no next job.
    const bool take_next = sent.error == win::ERROR_SUCCESS;
    const Advanced step = Advance(printer_id, sent, take_next ? &job : nullptr);
    if (step == Advanced::kFailed && sent.job_id != 0) {
      // The job is out but still marked printing, which nothing schedules:
      // left now, it would stay so, and hold its printer's queue, until the
      // next despooler. This thread keeps it until its end is recorded.
      std::this_thread::sleep_for(std::chrono::milliseconds(options_.retry_ms));
      continue;
    }
    if (step != Advanced::kTaken) break;
    Send(job, &sent);
    KillIfInjected(Operation::kEndSentJob);
  }
  // Every job this thread sent has its end recorded: no other thread takes
  // this printer's jobs before the printer is let go below.
  assert(sent.job_id == 0 || !MarkedPrinting(sent.job_id));
  MutexLock lock(mutex_);
  busy_printers_.erase(printer_id);
  Wake();
}

void Despooler::Send(const Taken& job, Sent* sent) {
  *sent = Sent();
  sent->to_pipe = KindOfPort(job.port) == PortKind::kPipe;
  sent->job_id = job.job_id;
  const std::string data = JobDataPath(static_cast<std::uint32_t>(job.job_id));
  if (DataGone(data)) {
    const std::wstring id = std::to_wstring(job.job_id);
    // Taken before for a port that is a file path, which takes the data
    // file by a rename: that take's end was never recorded.
    if (job.sent_before) {
      WriteLogLine(LogLevel::kInformation,
                   L"Job " + id + L" had been sent to its port " + job.port +
                       L", which took its data file, before its end was recorded. The job ends "
                       L"as printed.");
      return;
    }
    // Nothing brings the data back but an administrator.
    sent->error = win::ERROR_FILE_NOT_FOUND;
    sent->status_text = L"The job's data file is missing";
    sent->parked = true;
    WriteLogLine(LogLevel::kError, L"Job " + id + L" cannot be printed: its data file " +
                                       FromUtf8(data) + L" is missing.");
    return;
  }
  sent->error = WriteToPort(job.port, data, job.owner, [&] { return Cancelled(job.job_id); },
                            &sent->status_text, &sent->taken_now);
  sent->parked = sent->error == win::ERROR_NOT_READY;
}

bool Despooler::WaitForWake(std::int64_t timeout_ms) {
  pollfd fd{wake_fd_, POLLIN, 0};
  int ready = poll(&fd, 1, static_cast<int>(std::clamp<std::int64_t>(timeout_ms, 0, 500)));
  char drain[256];
  while (ready > 0 && read(wake_fd_, drain, sizeof drain) > 0) {
  }
  return ready > 0;
}

int Despooler::Run() {
  std::string db_path = RootFile("spooler.db");
  // The root this despooler serves is the folder at the root's path now.
  struct stat root {};
  if (!RootIdentity(&root)) return 1;
  DespoolerLock lock;
  if (!lock.Take()) return 1;
  if (options_.holding) options_.holding();
  std::string wake_path = DespoolerWakePath();
  wake_fd_ = OpenRootFifo(wake_path, kSharedFileMode);
  if (wake_fd_ < 0) return 1;
  RecoverInterruptedJobs();
  if (options_.ready) options_.ready();
  std::int64_t idle_since = NowMs();
  std::int64_t next_sweep = idle_since + kSweepMs;
  while (true) {
    // A root that was removed (a test's, a demo's) needs no despooler; its
    // printer threads may be stuck on ports that nobody reads, so the
    // process ends here and now.
    if (!RootStillThere(root, db_path)) _exit(0);
    // A writer that dies leaves its job spooling; not only a despooler's
    // start must notice, since ktspoold may run for months.
    if (NowMs() >= next_sweep) {
      RemoveAbandonedJobs(Db());
      next_sweep = NowMs() + kSweepMs;
    }
    std::int64_t next_retry = Schedule();
    bool busy;
    {
      MutexLock guard(mutex_);
      busy = !busy_printers_.empty();
    }
    std::int64_t now = NowMs();
    if (busy || next_retry != std::numeric_limits<std::int64_t>::max()) idle_since = now;
    if (now - idle_since >= options_.idle_exit_ms) {
      // Leave, then look once more: a client that saw the lock held before
      // it was released queued its job before this look, so nothing waits
      // unserved.
      lock.Release();
      if (!HasPendingJobs(Db()) || !lock.Take()) break;
      idle_since = now;
    }
    WaitForWake(std::min<std::int64_t>(next_retry - now, 500));
  }
  close(wake_fd_);
  return 0;
}

// Jobs marked printing with no despooler running were cut off by one that
// died; the next despooler sends them again.
bool HasInterruptedJobs(sqlite3* db) {
  Statement printing(db, "SELECT 1 FROM jobs WHERE (status & 16) != 0 LIMIT 1");
  return printing.Step() == SQLITE_ROW;
}

}  // namespace

void EnsureDespooler() {
  // Calls through ktspoold's socket wake it on the server's side.
  if (ViaServer()) return;
  // A running despooler is woken without a look at the queue, which costs
  // a scan of every job on each call: it looks itself. One that leaves
  // looks once more after it has let go of its lock, so a job queued before
  // this look is seen.
  if (DespoolerRunning()) {
    Wake();
    return;
  }
  sqlite3* db = Db();
  if (db == nullptr || (!HasPendingJobs(db) && !HasInterruptedJobs(db))) return;
  Wake();
  if (!DespoolerRunning()) StartDespooler();
}

bool StartSpooler() {
  if (ViaServer() || Db() == nullptr) return false;
  return DespoolerRunning() || StartDespooler();
}

int RunDespooler(const DespoolerOptions& options) {
  Despooler despooler(options);
  return despooler.Run();
}

}  // namespace platform::spooler
