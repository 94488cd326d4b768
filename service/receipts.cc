#include "service/receipts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cwchar>
#include <memory>
#include <set>
#include <vector>

#include "common/exception.h"
#include "common/jobinfo2wrapper.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/root.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"

namespace spooler = platform::spooler;

namespace {

std::string ReceiptFolder() { return platform::RootFile("receipts"); }

// Keys are digits and one dash; anything else never names a receipt.
bool WellFormed(const std::wstring& key) {
  if (key.empty() || key.size() > 64) return false;
  for (wchar_t c : key) {
    if ((c < L'0' || c > L'9') && c != L'-') return false;
  }
  return true;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return names;
  while (struct dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

// Reads a queue file without taking it from its holder: the listener wrote it
// whole before it appeared, and job processing only deletes it.
bool QueueFileCarries(const std::string& path, const std::wstring& key) {
  platform::FileHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return false;
  JobInfo2Wrapper fields(&spooler::GetJob);
  fields.Load(file);
  return fields.Get(kDeliveryKeyField) == key;
}

// Whether the spooler holds the job of the key on the printer. A printer it
// cannot open or a job it cannot read counts as held.
bool SpoolerHolds(const std::wstring& key, const std::wstring& printer_name) {
  const std::uint32_t job_id = static_cast<std::uint32_t>(std::wcstoul(key.c_str(), nullptr, 10));
  spooler::PrinterHandle printer = nullptr;
  if (spooler::OpenPrinter(printer_name, &printer) != win::ERROR_SUCCESS) return true;
  spooler::JobInfo2 job;
  const win::DWORD error = spooler::GetJob(printer, job_id, &job);
  spooler::ClosePrinter(printer);
  if (error == win::ERROR_INVALID_PARAMETER) return false;  // no such job
  return error != win::ERROR_SUCCESS || DeliveryKey(job.job_id, job.submitted_ms) == key;
}

}  // namespace

bool JobTakenBefore(const std::wstring& key, const std::wstring& watch_folder) {
  if (!WellFormed(key)) return false;
  const std::string folder = platform::ToUtf8(watch_folder);
  for (const std::string& name : FolderEntries(folder)) {
    if (QueueFileCarries(folder + "/" + name, key)) return true;
  }
  struct stat info;
  return stat((ReceiptFolder() + "/" + platform::ToUtf8(key)).c_str(), &info) == 0;
}

void RecordReceipt(const std::wstring& key, const std::wstring& printer_name) {
  // A job the spooler has let go is never sent again: ForgetDeliveredJobs
  // would only drop its receipt, and the two flushes cost more than the job.
  if (!WellFormed(key) || !SpoolerHolds(key, printer_name)) return;
  const std::string folder = ReceiptFolder();
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw Exception(platform::ErrnoToWin32(errno), 40, L"receipts");
  }
  const std::string path = folder + "/" + platform::ToUtf8(key);
  platform::FileHandle file(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (!file.valid()) throw Exception(platform::ErrnoToWin32(errno), 45, L"receipts");
  if (!platform::SyncFile(file) || !platform::SyncPath(folder)) {
    throw Exception(platform::GetLastError(), 45, L"receipts");
  }
}

void ForgetDeliveredJobs() {
  const std::string folder = ReceiptFolder();
  const std::vector<std::string> receipts = FolderEntries(folder);
  if (receipts.empty()) return;
  // Listed after the receipts: a job the spooler holds now keeps its receipt.
  std::vector<spooler::PrinterInfo2> printers;
  if (spooler::EnumPrinters(&printers) != win::ERROR_SUCCESS) return;
  std::set<std::string> held;
  for (const auto& printer : printers) {
    spooler::PrinterHandle handle = nullptr;
    if (spooler::OpenPrinter(printer.printer_name, &handle) != win::ERROR_SUCCESS) return;
    std::vector<spooler::JobInfo2> jobs;
    const win::DWORD error = spooler::EnumJobs(handle, 0, 0xFFFFFFFFu, &jobs);
    spooler::ClosePrinter(handle);
    if (error != win::ERROR_SUCCESS) return;
    for (const auto& job : jobs) held.insert(platform::ToUtf8(DeliveryKey(job.job_id, job.submitted_ms)));
  }
  for (const std::string& name : receipts) {
    if (held.count(name) == 0) unlink((folder + "/" + name).c_str());
  }
}
