// Job reception: what a listener thread does with a connection. It finds the
// spooler job printing on the port, copies the pipe's data into a spool file
// in the RawFolder, writes the job's fields into a queue file in the
// WatchFolder and waits until the service thread has processed it.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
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
#include "platform/spooler/spooler.h"
#include "platform/text.h"
#include "platform/wait.h"
#include "service/namedpipelistener.h"

namespace spooler = platform::spooler;

namespace {

constexpr int kFindTries = 15;
constexpr int kQueueWaitRounds = 300;
constexpr win::DWORD kQueueWaitRoundMs = 100;
// Large reads move a job at disk speed; the size is invisible otherwise.
constexpr std::size_t kCopyBuffer = 1 << 20;

bool HoldsPort(const std::wstring& port_list, const std::wstring& port_name) {
  for (const auto& piece : SplitAtCommas(port_list)) {
    if (piece == port_name) return true;
  }
  return false;
}

std::uint32_t GetPrinterJobCount(spooler::PrinterHandle printer) {
  spooler::PrinterInfo2 info;
  if (win::DWORD error = spooler::GetPrinter(printer, &info); error != win::ERROR_SUCCESS) {
    throw Exception(error, 373, L"NamedPipe");
  }
  return info.jobs;
}

std::shared_ptr<JobInfo2Wrapper> FindPrintingJobOnPrinter(spooler::PrinterHandle printer,
                                                          const std::wstring& printer_name,
                                                          const std::wstring& port_name,
                                                          bool& keep_trying) {
  std::uint32_t count = GetPrinterJobCount(printer);
  std::vector<spooler::JobInfo2> jobs;
  if (win::DWORD error = spooler::EnumJobs(printer, 0, count, &jobs); error != win::ERROR_SUCCESS) {
    throw Exception(error, 341, L"NamedPipe");
  }
  if (jobs.empty()) {
    keep_trying = false;
    return nullptr;
  }
  for (const auto& job : jobs) {
    if ((job.status & spooler::JOB_STATUS_PRINTING) == 0) continue;
    auto wrapper = std::make_shared<JobInfo2Wrapper>(&spooler::GetJob);
    wrapper->ReadJob(printer_name, job.job_id, L"?", port_name);
    return wrapper;
  }
  return nullptr;
}

// The job printing on the port, from the first listed printer that holds
// the port; waits up to about 32 seconds for the spooler to mark it.
std::shared_ptr<JobInfo2Wrapper> FindPrintingJob(const std::vector<std::wstring>& printers,
                                                 const std::wstring& port_name) {
  for (const auto& printer_name : printers) {
    SmartPrinterHandle printer(printer_name, spooler::PRINTER_ACCESS_USE);
    if (!HoldsPort(printer.GetPrinterInfo2().port_name, port_name)) continue;
    bool keep_trying = true;
    for (int attempt = 0; attempt < kFindTries && keep_trying; ++attempt) {
      if (auto job = FindPrintingJobOnPrinter(printer.Handle(), printer_name, port_name, keep_trying)) {
        return job;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1 << attempt));
    }
    return nullptr;
  }
  throw Exception(L"Printer not found for port " + port_name);
}

std::wstring RegistryFolder(const wchar_t* name) { return ReadRegistryString(name); }

std::string NewTempFile(const std::wstring& folder, unsigned line) {
  std::string path = platform::CreateTempFileName(platform::ToUtf8(folder), "HLY");
  if (path.empty()) throw Exception(platform::GetLastError(), line, L"NamedPipe");
  return path;
}

// Writes the queue file whole before it appears under its name, so that no
// end of the service, however abrupt, leaves a half-written queue file to be
// processed: it is saved beside the spool file and renamed over the empty
// file that reserved its name.
void PublishQueueFile(const JobInfo2Wrapper& fields, const std::string& queue_path,
                      const std::string& spool_path) {
  const std::string staging = spool_path + ".queue";
  fields.Save(platform::FromUtf8(staging));
  if (!platform::MoveFile(staging, queue_path)) {
    // Another file system: write it in place instead.
    platform::DeleteFile(staging);
    fields.Save(platform::FromUtf8(queue_path));
    return;
  }
  // A rename is no write: close a write handle on it so that the main loop's
  // last-write notification sees the new queue file.
  int fd = open(queue_path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0) close(fd);
}

}  // namespace

std::vector<std::wstring> FindPortPrinters(const std::wstring& port_name) {
  std::vector<spooler::PrinterInfo2> printers;
  if (win::DWORD error = spooler::EnumPrinters(&printers); error != win::ERROR_SUCCESS) {
    throw Exception(error, 252, L"NamedPipe");
  }
  std::vector<std::wstring> names;
  for (const auto& printer : printers) {
    if (HoldsPort(printer.port_name, port_name)) names.push_back(printer.printer_name);
  }
  return names;
}

void NamedPipeListener::ReceiveJob(platform::PipeConnection& connection, std::wstring pipe_name) {
  std::shared_ptr<JobInfo2Wrapper> job = FindPrintingJob(FindPortPrinters(pipe_name), pipe_name);
  if (!job) return;

  const std::wstring raw_folder = RegistryFolder(L"RawFolder");
  const std::wstring watch_folder = RegistryFolder(L"WatchFolder");
  const std::string spool_path = NewTempFile(raw_folder, 167);
  // The queue file's name is taken once the data is in: taking it creates
  // the file, which would wake the service thread for nothing meanwhile.
  std::string queue_path;
  // Until the queue file is published, a failure takes both files with it:
  // a job that did not arrive whole is never queued.
  auto discard = [&] {
    platform::DeleteFile(spool_path);
    if (!queue_path.empty()) platform::DeleteFile(queue_path);
  };

  bool received = false;
  {
    platform::FileHandle spool =
        platform::OpenFile(spool_path, win::GENERIC_WRITE, 0, win::CREATE_ALWAYS);
    if (!spool.valid()) {
      win::DWORD error = platform::GetLastError();
      discard();
      throw Exception(error, 180, L"NamedPipe");
    }
    std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
    for (;;) {
      std::size_t count = 0;
      if (!connection.Read(buffer.get(), kCopyBuffer, &count)) {
        win::DWORD error = platform::GetLastError();
        if (error == win::ERROR_BROKEN_PIPE && count == 0) break;  // the spooler is done
        discard();
        throw Exception(error, 194, L"NamedPipe");
      }
      if (count == 0) continue;
      if (!platform::WriteFile(spool, buffer.get(), count)) {
        win::DWORD error = platform::GetLastError();
        discard();
        throw Exception(error, 186, L"NamedPipe");
      }
      received = true;
    }
  }
  if (!received) {
    discard();
    return;
  }
  job->Set(L"PrintFilePath", platform::FromUtf8(spool_path));
  try {
    queue_path = NewTempFile(watch_folder, 172);
    PublishQueueFile(*job, queue_path, spool_path);
  } catch (...) {
    discard();
    throw;
  }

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
      watcher->Next();
    } else if (result == platform::WAIT_FAILED) {
      throw Exception(platform::GetLastError(), 233, L"NamedPipe");
    }
  }
  Log::Instance(false).Write(L"Timeout waiting for queue file to be processed, wait aborted.");
}
