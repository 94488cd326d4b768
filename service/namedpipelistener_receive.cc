// Job reception: what a listener thread does with a connection. It finds the
// spooler job printing on the port, copies the pipe's data into a spool file
// in the RawFolder (or takes over the data file our despooler hands over),
// writes the job's fields into a queue file in the WatchFolder and waits until
// the service thread has processed it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "common/exception.h"
#include "common/files.h"
#include "common/jobinfo2wrapper.h"
#include "common/log.h"
#include "common/printers/smartprinterhandle.h"
#include "common/stringtools.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/folder_watch.h"
#include "platform/spooler/confirmation.h"
#include "platform/spooler/handover.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"
#include "platform/wait.h"
#include "platform/write_behind.h"
#include "service/namedpipelistener.h"
#include "service/receipts.h"
#include "service/unqueuedspoolfile.h"

namespace spooler = platform::spooler;

namespace {

constexpr int kFindTries = 15;
// A printer's jobs that are looked at before the rest of its queue. The job
// on its way to the port is nearly always among them (the despooler sends
// the oldest job ready), and a long queue would otherwise be read whole for
// every job the despooler sends.
constexpr std::uint32_t kFrontJobs = 16;
constexpr int kQueueWaitRounds = 300;
constexpr win::DWORD kQueueWaitRoundMs = 100;
// Large reads move a job at disk speed; the size is invisible otherwise.
constexpr std::size_t kCopyBuffer = 1 << 20;
// A spool file is flushed as soon as it is whole, so its writeback may start
// while it is received: from its start.
constexpr std::uint64_t kWriteBehindFrom = 0;

// The piece of a printer's port list that names the port, as the printer
// holds it; nothing when the list does not hold the port. The spooler's
// store ignores ASCII letter case in port names, so a printer may hold its
// port in another case than the spooler's port list, which names the job
// pipe; only the printer's spelling names its action list.
std::optional<std::wstring> HeldPort(const std::wstring& port_list, const std::wstring& port_name) {
  const std::wstring wanted = ToLower(port_name);
  for (const auto& piece : SplitAtCommas(port_list)) {
    if (ToLower(piece) == wanted) return piece;
  }
  return std::nullopt;
}

std::uint32_t GetPrinterJobCount(spooler::PrinterHandle printer) {
  spooler::PrinterInfo2 info;
  if (win::DWORD error = spooler::GetPrinter(printer, &info); error != win::ERROR_SUCCESS) {
    throw Exception(error, 373, L"NamedPipe");
  }
  return info.jobs;
}

// The job printing on a port: its fields for the queue file and the size
// the spooler recorded for it.
struct PrintingJob {
  std::shared_ptr<JobInfo2Wrapper> fields;
  std::uint64_t size = 0;
  explicit operator bool() const { return fields != nullptr; }
};

PrintingJob FindPrintingJobOnPrinter(spooler::PrinterHandle printer,
                                     const std::wstring& printer_name,
                                     const std::wstring& port_name, bool& keep_trying) {
  const std::uint32_t count = GetPrinterJobCount(printer);
  std::vector<spooler::JobInfo2> jobs;
  // The front first, the whole queue only when the front does not hold it:
  // either way the job taken is the first printing one in the spooler's order.
  for (const std::uint32_t listed : {std::min(count, kFrontJobs), count}) {
    if (win::DWORD error = spooler::EnumJobs(printer, 0, listed, &jobs); error != win::ERROR_SUCCESS) {
      throw Exception(error, 341, L"NamedPipe");
    }
    if (jobs.empty()) {
      keep_trying = false;
      return {};
    }
    for (const auto& job : jobs) {
      if ((job.status & spooler::JOB_STATUS_PRINTING) == 0) continue;
      PrintingJob found;
      found.fields = std::make_shared<JobInfo2Wrapper>(&spooler::GetJob);
      found.fields->ReadJob(printer_name, job.job_id, L"?", port_name);
      found.fields->Set(kDeliveryKeyField, DeliveryKey(job.job_id, job.submitted_ms));
      if (job.reprints > 0) found.fields->SetNumber(kReprintsField, job.reprints);
      found.fields->Set(kAccountField, job.account);
      found.size = job.size64;
      return found;
    }
    if (listed == count || jobs.size() < listed) break;  // the whole queue was seen
  }
  return {};
}

// The job printing on the port, from the first listed printer that holds
// the port; waits up to about 32 seconds for the spooler to mark it.
PrintingJob FindPrintingJob(const std::vector<std::wstring>& printers,
                            const std::wstring& port_name) {
  for (const auto& printer_name : printers) {
    SmartPrinterHandle printer(printer_name, spooler::PRINTER_ACCESS_USE);
    const std::optional<std::wstring> held = HeldPort(printer.GetPrinterInfo2().port_name, port_name);
    if (!held) continue;
    bool keep_trying = true;
    for (int attempt = 0; attempt < kFindTries && keep_trying; ++attempt) {
      if (auto job = FindPrintingJobOnPrinter(printer.Handle(), printer_name, *held, keep_trying)) {
        return job;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1 << attempt));
    }
    return {};
  }
  throw Exception(L"Printer not found for port " + port_name);
}

std::wstring RegistryFolder(const wchar_t* name) { return ReadRegistryString(name); }

struct SpliceResult {
  bool done = false;           // the data has been moved to its end
  std::uint64_t received = 0;  // bytes moved
  bool write_failed = false;   // error belongs to the file, not the pipe
  win::DWORD error = win::ERROR_SUCCESS;
};

// Moves a connection's bytes into a file through a kernel pipe, so the data
// never passes through this process's memory. Not done (and no error) when
// splicing is not available for these descriptors before any byte moved; the
// caller then copies by reads and writes. The file already holds `at` bytes;
// behind starts their writeback as they come.
SpliceResult SpliceToFile(int from, int to, std::uint64_t at, platform::WriteBehind& behind) {
  SpliceResult result;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  platform::FileHandle pipe_read(pipe_fds[0]);
  platform::FileHandle pipe_write(pipe_fds[1]);
  fcntl(pipe_write.get(), F_SETPIPE_SZ, static_cast<int>(kCopyBuffer));  // a hint only
  for (;;) {
    ssize_t in = splice(from, nullptr, pipe_write.get(), nullptr, kCopyBuffer, SPLICE_F_MOVE);
    if (in == 0) {
      result.done = true;  // the spooler has closed its end
      return result;
    }
    if (in < 0) {
      if (errno == EINTR) continue;
      if (result.received == 0 && (errno == EINVAL || errno == ENOSYS)) return result;
      result.error = platform::ErrnoToWin32(errno);
      return result;
    }
    result.received += static_cast<std::uint64_t>(in);
    while (in > 0) {
      ssize_t out = splice(pipe_read.get(), nullptr, to, nullptr, static_cast<std::size_t>(in),
                           SPLICE_F_MOVE);
      if (out < 0 && errno == EINTR) continue;
      if (out <= 0) {
        result.error = platform::ErrnoToWin32(out < 0 ? errno : EIO);
        result.write_failed = true;
        return result;
      }
      in -= out;
    }
    behind.Wrote(to, at + result.received);
  }
}

// Flushes a file's data, or a folder's entries, to the disk: a job is
// confirmed to the spooler only once its files survive a crash of the machine.
void Flush(const std::string& path, unsigned line) {
  if (!platform::SyncPath(path)) throw Exception(platform::GetLastError(), line, L"NamedPipe");
}

std::string NewTempFile(const std::wstring& folder, unsigned line) {
  std::string path = platform::CreateTempFileName(platform::ToUtf8(folder), "HLY");
  if (path.empty()) throw Exception(platform::GetLastError(), line, L"NamedPipe");
  return path;
}

// Writes the queue file whole before it appears under its name, so that no
// end of the service, however abrupt, leaves a half-written queue file to be
// processed: it is saved beside the spool file and renamed to a free name of
// the Windows temporary-file form ("HLY", hexadecimal digits, ".tmp") in the
// WatchFolder. Where the two folders do not share a file system the name is
// reserved first and the file written in place. The spool file is queued from
// the moment its queue file has its name: a failure after that (the folder's
// flush) leaves both to job processing, which the queue file may already have
// reached, and the despooler, unconfirmed, sends a copy that is found taken.
// Returns the queue file.
std::string PublishQueueFile(const JobInfo2Wrapper& fields, const std::wstring& watch_folder,
                             UnqueuedSpoolFile& spool_file) {
  const std::string folder = platform::ToUtf8(watch_folder);
  const std::string staging = spool_file.StagingPath();
  fields.Save(platform::FromUtf8(staging));
  Flush(staging, 172);
  static std::atomic<unsigned> counter{static_cast<unsigned>(getpid()) * 7919u};
  for (int attempt = 0; attempt < 0x10000; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "/HLY%X.tmp", counter.fetch_add(1) & 0xFFFFu);
    const std::string queue_path = folder + name;
    if (platform::RenameFile(staging, queue_path, /*replace=*/false)) {
      spool_file.Queued();
      // A rename is no write: close a write handle on it so that the main
      // loop's last-write notification sees the new queue file.
      int fd = open(queue_path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) close(fd);
      Flush(folder, 172);
      return queue_path;
    }
    if (platform::GetLastError() == win::ERROR_ALREADY_EXISTS) continue;
    break;  // another file system, or no such rename here
  }
  spool_file.RemoveStaging();
  const std::string queue_path = NewTempFile(watch_folder, 172);
  try {
    fields.Save(platform::FromUtf8(queue_path));
    Flush(queue_path, 172);
    Flush(folder, 172);
  } catch (...) {
    (void)platform::DeleteFile(queue_path);
    throw;
  }
  spool_file.Queued();
  return queue_path;
}

}  // namespace

std::vector<std::wstring> FindPortPrinters(const std::wstring& port_name) {
  std::vector<spooler::PrinterInfo2> printers;
  if (win::DWORD error = spooler::EnumPrinters(&printers); error != win::ERROR_SUCCESS) {
    throw Exception(error, 252, L"NamedPipe");
  }
  std::vector<std::wstring> names;
  for (const auto& printer : printers) {
    if (HeldPort(printer.port_name, port_name)) names.push_back(printer.printer_name);
  }
  return names;
}

namespace {

// The mode of a spool file the service makes (platform::CreateTempFileName).
constexpr mode_t kSpoolFileMode = 0600;

// Flushes a spool file's data: a job is confirmed only once it survives a
// crash of the machine. Returns size.
std::uint64_t SyncSpool(const platform::FileHandle& spool, std::uint64_t size) {
  if (size > 0 && fdatasync(spool.get()) != 0) {
    throw Exception(platform::ErrnoToWin32(errno), 186, L"NamedPipe");
  }
  return size;
}

// Copies a whole file from its start by the kernel (no pass through this
// process's memory). Throws on a failure of either file.
void CopyFileBytes(int from, int to) {
  platform::WriteBehind behind(kWriteBehindFrom);
  loff_t offset = 0;
  for (;;) {
    ssize_t n = copy_file_range(from, &offset, to, nullptr, kCopyBuffer * 64, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Exception(platform::ErrnoToWin32(errno), 186, L"NamedPipe");
    if (n == 0) return;
    behind.Wrote(to, static_cast<std::uint64_t>(offset));
  }
}

// Reads and drops the rest of a connection's data; the number of bytes.
std::uint64_t Drain(platform::PipeConnection& connection) {
  std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
  std::uint64_t total = 0;
  std::size_t count = 0;
  while (connection.Read(buffer.get(), kCopyBuffer, &count)) total += count;
  return total;
}

// Copies the connection's data, after the opening bytes already read, into
// the open spool file; the number of bytes. Throws on a failure of the pipe
// or the file.
std::uint64_t CopyToSpool(platform::PipeConnection& connection, const std::string& opening,
                          const platform::FileHandle& spool) {
  if (!opening.empty() && !platform::WriteFile(spool, opening.data(), opening.size())) {
    throw Exception(platform::GetLastError(), 186, L"NamedPipe");
  }
  if (opening.empty()) return SyncSpool(spool, 0);  // the end of the data came first
  platform::WriteBehind behind(kWriteBehindFrom);
  SpliceResult spliced = SpliceToFile(connection.WaitDescriptor(), spool.get(), opening.size(), behind);
  if (spliced.error != win::ERROR_SUCCESS) {
    throw Exception(spliced.error, spliced.write_failed ? 186 : 194, L"NamedPipe");
  }
  std::uint64_t received = opening.size() + spliced.received;
  std::unique_ptr<char[]> buffer(spliced.done ? nullptr : new char[kCopyBuffer]);
  while (!spliced.done) {
    std::size_t count = 0;
    if (!connection.Read(buffer.get(), kCopyBuffer, &count)) {
      win::DWORD error = platform::GetLastError();
      if (error == win::ERROR_BROKEN_PIPE && count == 0) break;  // the spooler is done
      throw Exception(error, 194, L"NamedPipe");
    }
    if (count == 0) continue;
    if (!platform::WriteFile(spool, buffer.get(), count)) {
      throw Exception(platform::GetLastError(), 186, L"NamedPipe");
    }
    received += count;
    behind.Wrote(spool.get(), received);
  }
  return SyncSpool(spool, received);
}

// Makes a new spool file in the RawFolder and fills it; a failure takes the
// file with it, so a job that did not arrive whole leaves nothing behind.
template <typename Fill>
UnqueuedSpoolFile FillNewSpoolFile(const std::wstring& raw_folder, Fill fill) {
  UnqueuedSpoolFile spool_file(NewTempFile(raw_folder, 167));
  platform::FileHandle spool =
      platform::OpenFile(spool_file.path(), win::GENERIC_WRITE, 0, win::CREATE_ALWAYS);
  if (!spool.valid()) throw Exception(platform::GetLastError(), 180, L"NamedPipe");
  fill(spool);
  return spool_file;
}

// A handed-over data file taken into the spool folder (handover.h); returns
// the spool file. Where it can, the file itself becomes the spool file: a
// second name in the spool folder, with the service's owner and the spool
// file's mode. That needs the sender to be the service's own account (the
// sender keeps its name for the file and must still read it to send it
// again) and the spool folder on the file's file system; otherwise its
// bytes are copied from the descriptor, as they would come over the pipe.
// Either way the data is flushed before the spool file is returned. Throws
// when the file is not the job's whole data or cannot be taken.
UnqueuedSpoolFile TakeOver(const spooler::Opening& opening, const std::wstring& raw_folder,
                           uid_t sender, std::uint64_t* received) {
  const int file = opening.file.get();
  struct stat info;
  if (fstat(file, &info) != 0) throw Exception(platform::ErrnoToWin32(errno), 194, L"NamedPipe");
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != opening.size) {
    throw Exception(win::ERROR_INVALID_DATA, 194, L"NamedPipe");
  }
  *received = opening.size;
  const std::string folder = platform::ToUtf8(raw_folder);
  struct stat spool_folder;
  if (sender == geteuid() && stat(folder.c_str(), &spool_folder) == 0 &&
      spool_folder.st_dev == info.st_dev && fchown(file, geteuid(), getegid()) == 0 &&
      fchmod(file, kSpoolFileMode) == 0 && fdatasync(file) == 0) {
    std::string path = platform::LinkTempFileName(file, folder, "HLY");
    if (!path.empty()) {
      UnqueuedSpoolFile linked(std::move(path));
      Flush(folder, 172);
      return linked;
    }
  }
  return FillNewSpoolFile(raw_folder, [&](const platform::FileHandle& spool) {
    CopyFileBytes(file, spool.get());
    SyncSpool(spool, opening.size);
  });
}

std::wstring JobName(const JobInfo2Wrapper& fields) {
  return L"Job " + fields.Get(L"JobID") + L" of printer " + fields.Get(L"PrinterName");
}

}  // namespace

void NamedPipeListener::ReceiveJob(platform::PipeConnection& connection, std::wstring pipe_name) {
  PrintingJob job = FindPrintingJob(FindPortPrinters(pipe_name), pipe_name);
  if (!job) return;
  const JobInfo2Wrapper& fields = *job.fields;

  const std::wstring raw_folder = RegistryFolder(L"RawFolder");
  const std::wstring watch_folder = RegistryFolder(L"WatchFolder");
  spooler::Opening opening;
  if (!spooler::ReadOpening(connection, &opening)) throw Exception(platform::GetLastError(), 194, L"NamedPipe");
  // A job the despooler sends again because it did not see our confirmation
  // has run (or waits to run) already: it is confirmed again, not queued.
  if (JobTakenBefore(fields.Get(kDeliveryKeyField), watch_folder)) {
    const std::uint64_t received =
        (opening.HandedOver() ? opening.size : opening.bytes.size()) + Drain(connection);
    if (received == job.size) {
      Log::Instance(false).Write(JobName(fields) + L" was sent again; it was received before and runs once.");
      (void)spooler::SendConfirmation(connection, spooler::Verdict::kTakenBefore, received);
    }
    return;
  }

  // Until the queue file is published, every way out of here takes the
  // spool file with it: a job that did not arrive whole is never queued.
  std::uint64_t received = 0;
  UnqueuedSpoolFile spool_file =
      opening.HandedOver()
          ? TakeOver(opening, raw_folder, connection.peer().uid, &received)
          : FillNewSpoolFile(raw_folder, [&](const platform::FileHandle& spool) {
              received = CopyToSpool(connection, opening.bytes, spool);
            });
  if (received != job.size) {
    spool_file.Remove();
    // A connection cut off midway (the despooler ended) or data from
    // elsewhere: the spooler sends the job again whole.
    Log::Instance(false).Error(JobName(fields) + L": received " + std::to_wstring(received) +
                               L" bytes of " + std::to_wstring(job.size) +
                               L"; the incomplete job is discarded.");
    return;
  }
  if (received == 0) {
    // An empty job has nothing to run the actions on.
    spool_file.Remove();
    (void)spooler::SendConfirmation(connection, spooler::Verdict::kTaken, 0);
    return;
  }
  job.fields->Set(L"PrintFilePath", platform::FromUtf8(spool_file.path()));
  const std::string queue_path = PublishQueueFile(fields, watch_folder, spool_file);
  (void)spooler::SendConfirmation(connection, spooler::Verdict::kTaken, received);
  ForgetDeliveredJobs();

  // Wait until the service thread has processed the job, so the port's next
  // job enters the queue after this one.
  std::unique_ptr<platform::FolderWatcher> watcher;
  if (win::DWORD error = platform::FolderWatcher::Open(platform::ToUtf8(watch_folder),
                                                       platform::FILE_NOTIFY_CHANGE_FILE_NAME, &watcher);
      error != win::ERROR_SUCCESS) {
    throw Exception(error, 223, L"NamedPipe");
  }
  platform::Waitable* objects[] = {stop_.get(), watcher.get()};
  const std::wstring queue_file = platform::FromUtf8(queue_path);
  for (int round = 0; round < kQueueWaitRounds; ++round) {
    if (!FileExists(queue_file)) return;
    win::DWORD result = platform::WaitForAny(objects, kQueueWaitRoundMs);
    if (result == platform::WAIT_OBJECT_0) return;
    if (result == platform::WAIT_OBJECT_0 + 1) {
      (void)watcher->Next();
    } else if (result == platform::WAIT_FAILED) {
      throw Exception(platform::GetLastError(), 233, L"NamedPipe");
    }
  }
  Log::Instance(false).Write(L"Timeout waiting for queue file to be processed, wait aborted.");
}
