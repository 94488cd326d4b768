#include "service/heldjobs.h"

#include <cstdint>

#include "common/exception.h"
#include "common/jobinfo2wrapper.h"
#include "common/log.h"
#include "common/stringtools.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/path_walk.h"
#include "platform/root.h"
#include "platform/text.h"
#include "service/receipts.h"
#include "service/spoolfolder.h"

namespace {

constexpr const wchar_t* kSourceFile = L"heldjobs";
constexpr const char* kHeldSuffix = ".held";

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
JobInfo2Wrapper ReadQueueFile(const std::string& path) {
  const platform::FileHandle file =
      platform::OpenFile(path, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
  if (!file.valid()) throw Exception(platform::GetLastError(), 50, kSourceFile);
  JobInfo2Wrapper fields(&platform::spooler::GetJob);
  fields.Load(file);
  return fields;
}

// Writes the queue file anew, whole: saved beside its spool file and renamed
// over it, as the listener publishes it, so no end of the service leaves it
// half written; in place only where the two folders share no file system.
void RewriteQueueFile(const JobInfo2Wrapper& fields, const std::string& queue_path,
                      const std::string& spool_path) {
  const std::string staging = StagedQueuePath(spool_path);
  fields.Save(platform::FromUtf8(staging));
  if (!platform::SyncPath(staging)) throw Exception(platform::GetLastError(), 66, kSourceFile);
  if (platform::RenameFile(staging, queue_path, true)) {
    if (!platform::SyncPath(FolderOf(queue_path))) {
      throw Exception(platform::GetLastError(), 69, kSourceFile);
    }
    return;
  }
  const win::DWORD error = platform::GetLastError();
  (void)platform::DeleteFile(staging);
  if (error != win::ERROR_NOT_SAME_DEVICE) throw Exception(error, 74, kSourceFile);
  fields.Save(platform::FromUtf8(queue_path));
  if (!platform::SyncPath(queue_path)) throw Exception(platform::GetLastError(), 77, kSourceFile);
}

// A free name in the held folder for the queue file.
std::string HeldName(const std::string& queue_path, unsigned attempt) {
  std::string stem = platform::LastComponent(queue_path);
  const std::string suffix = kHeldSuffix;
  if (stem.size() > suffix.size() && stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0) {
    stem.resize(stem.size() - suffix.size());
  }
  if (attempt > 1) stem += "." + std::to_string(attempt);
  return HeldFolder() + "/" + stem + suffix;
}

// Moves the queue file into the held folder under a free name, never
// replacing a held file; a copy where the folders share no file system.
// Returns its new path.
std::string MoveToHeldFolder(const std::string& queue_path) {
  if (!platform::CreateFolder(HeldFolder(), 0700) &&
      platform::GetLastError() != win::ERROR_ALREADY_EXISTS) {
    throw Exception(platform::GetLastError(), 92, kSourceFile);
  }
  for (unsigned attempt = 1;; ++attempt) {
    const std::string held = HeldName(queue_path, attempt);
    if (platform::RenameFile(queue_path, held, false)) {
      if (!platform::SyncPath(HeldFolder()) || !platform::SyncPath(FolderOf(queue_path))) {
        throw Exception(platform::GetLastError(), 99, kSourceFile);
      }
      return held;
    }
    const win::DWORD error = platform::GetLastError();
    if (error == win::ERROR_ALREADY_EXISTS) continue;
    if (error != win::ERROR_NOT_SAME_DEVICE) throw Exception(error, 103, kSourceFile);
    const platform::FileHandle in =
        platform::OpenFile(queue_path, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
    const platform::FileHandle out = platform::OpenFile(held, win::GENERIC_WRITE, 0, win::CREATE_NEW);
    if (!out.valid() && platform::GetLastError() == win::ERROR_FILE_EXISTS) continue;
    if (!in.valid() || !out.valid()) throw Exception(platform::GetLastError(), 108, kSourceFile);
    if (const win::DWORD error = platform::CopyFileBytes(in, out, true); error != win::ERROR_SUCCESS) {
      (void)platform::DeleteFile(held);
      throw Exception(error, 111, kSourceFile);
    }
    (void)platform::SyncPath(HeldFolder());
    if (!platform::DeleteFile(queue_path)) throw Exception(platform::GetLastError(), 114, kSourceFile);
    return held;
  }
}

}  // namespace

std::string HeldFolder() { return platform::RootFile("held"); }

void NoteCutJob(const std::wstring& queue_file, const std::wstring& spool_file) {
  const std::string queue_path = platform::ToUtf8(queue_file);
  JobInfo2Wrapper fields = ReadQueueFile(queue_path);
  const std::uint32_t cuts =
      static_cast<std::uint32_t>(StringToLong(fields.Get(kStopCutsField))) + 1;
  if (cuts < kCutsToHold) {
    fields.SetNumber(kStopCutsField, cuts);
    RewriteQueueFile(fields, queue_path, platform::ToUtf8(spool_file));
    Log::Instance(false).Write(L"The service stops before the job's actions have ended; the job stays "
                               L"queued and runs again from its start at the next start: " + queue_file);
    return;
  }
  try {
    RecordReceipt(fields.Get(kDeliveryKeyField), fields.Get(L"PrinterName"));
  } catch (const Exception& e) {
    Log::Instance(false).Error(e.Message());
  }
  const std::wstring held = platform::FromUtf8(MoveToHeldFolder(queue_path));
  Log::Instance(false).Error(
      L"A stop has cut the job's actions short for the second time; the job is held and does not "
      L"run again by itself: " + held + L" (document \"" + fields.Get(L"Document") + L"\", printer \"" +
      fields.Get(L"PrinterName") + L"\", user \"" + fields.Get(L"UserName") +
      L"\"; its data stays in " + spool_file + L"). Moving " + held + L" back into " +
      platform::FromUtf8(FolderOf(queue_path)) + L" runs it again, at the next start or the next job.");
}
