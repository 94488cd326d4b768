#include "common/actions/accumulate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <functional>
#include <map>
#include <vector>

#include "common/actions/actionlist.h"
#include "common/actions/actionlog.h"
#include "common/actions/outputtrust.h"
#include "common/actions/printfileaccess.h"
#include "common/actions/uid.h"
#include "common/exception.h"
#include "common/files.h"
#include "common/getnextserialnumber.h"
#include "common/helddata.h"
#include "common/jobaccess.h"
#include "common/path.h"
#include "common/stringtools.h"
#include "common/sxp/writer.h"
#include "ktjob/ijob.h"
#include "platform/com/activation.h"
#include "platform/com/oledate.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/impersonation.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

const SXP::Tag kUid("UID");
const SXP::Tag kTimeoutTriggerEnabled("TimeoutTriggerEnabled");
const SXP::Tag kFileSizeTriggerEnabled("FileSizeTriggerEnabled");
const SXP::Tag kSearchTriggerEnabled("SearchTriggerEnabled");
const SXP::Tag kTimeoutSeconds("TimeoutSeconds");
const SXP::Tag kFileSize("FileSize");
const SXP::Tag kSearchTriggerText("SearchTriggerText");
const SXP::Tag kFileSizeUnit("FileSizeUnit");
const SXP::Tag kSearchType("SearchType");

constexpr const wchar_t* kSourceFile = L"accumulate";
constexpr std::size_t kSearchBlock = 1 << 20;

const wchar_t* const kPrinterSuffix = L"-printer";
const wchar_t* const kDocumentSuffix = L"-documentname";
const wchar_t* const kUserSuffix = L"-username";
const wchar_t* const kMachineSuffix = L"-machinename";
// The account the held jobs belong to (JobAccount), and a mark set when
// they came from more than one account: the joined job is then no one's.
const wchar_t* const kAccountSuffix = L"-account";
const wchar_t* const kJointSuffix = L"-jointowners";
// The most reprints behind a held job: the time-out's joined job has as
// many, so a chain of reprints through it still ends.
const wchar_t* const kReprintsSuffix = L"-reprints";

// The held file's identity as the time-out sees it.
struct Stamp {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const Stamp&) const = default;
};

bool ReadStamp(const std::string& path, Stamp* stamp) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  stamp->size = static_cast<std::uint64_t>(st.st_size);
  stamp->mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// Held files that were released but could neither be deleted nor emptied,
// by path. Kept for the life of the service process (the actions themselves
// are rebuilt at every configuration load), so the same data is not
// released by time again and again.
std::map<std::string, Stamp>& Unremovable() {
  static std::map<std::string, Stamp> files;
  return files;
}

// A held job's name; the registry's own call, so names longer than the
// registry helpers' 259 characters come back whole. Empty when missing, and
// *found (where given) false.
std::wstring ReadHeldText(const std::wstring& name, bool* found = nullptr) {
  platform::registry::Key key;
  std::wstring text;
  const bool there = platform::registry::Key::Open(platform::registry::Hive::LocalMachine,
                                                   platform::registry::kProductKey, &key) == 0 &&
                     key.GetString(name, &text) == 0;
  if (found != nullptr) *found = there;
  return there ? text : std::wstring();
}

// The file's size; 0 when it cannot be looked at (a held file not made yet).
std::uint64_t FileBytes(const std::wstring& path) {
  struct stat st;
  return stat(platform::ToUtf8(path).c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

platform::com::LONG ClampToLong(std::uint64_t value) {
  return static_cast<platform::com::LONG>(std::min<std::uint64_t>(value, INT32_MAX));
}

// Whether the file's bytes contain needle. Reads in large blocks; the last
// needle.size() - 1 bytes of a block are kept, so a match across two blocks
// is found.
bool FileContains(const std::string& path, const std::string& needle) {
  const platform::FileHandle file =
      platform::OpenFile(path, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
  if (!file.valid()) throw Exception(platform::GetLastError(), 358, kSourceFile);
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
  std::vector<char> buffer(kSearchBlock + needle.size());
  std::size_t kept = 0;
  for (;;) {
    const long long got = platform::ReadFile(file, buffer.data() + kept, kSearchBlock);
    if (got < 0) throw Exception(platform::GetLastError(), 366, kSourceFile);
    if (got == 0) return false;
    const auto end = buffer.begin() + static_cast<std::ptrdiff_t>(kept + static_cast<std::size_t>(got));
    if (std::search(buffer.begin(), end, searcher) != end) return true;
    kept = std::min(needle.size() - 1, static_cast<std::size_t>(end - buffer.begin()));
    std::copy(end - static_cast<std::ptrdiff_t>(kept), end, buffer.begin());
  }
}

}  // namespace

const SXP::Tag Accumulate::kClassTag("Accumulate");

Accumulate::Accumulate() : uid_(NewUid()) {}

std::wstring Accumulate::GetAccumulatedFilePath() const {
  platform::registry::Key key;
  if (const win::DWORD error = platform::registry::Key::Open(platform::registry::Hive::LocalMachine,
                                                             platform::registry::kProductKey, &key);
      error != 0) {
    throw Exception(error, 283, kSourceFile);
  }
  std::wstring raw_folder;
  if (const win::DWORD error = key.GetString(L"RawFolder", &raw_folder, 260); error != 0) {
    throw Exception(error, 291, kSourceFile);
  }
  return raw_folder + L"/" + uid_;
}

std::uint32_t Accumulate::GetPageCount() const { return ReadRegistryDword(uid_); }

std::uint64_t Accumulate::HeldBytes() const {
  const platform::FileHandle file = platform::OpenFile(platform::ToUtf8(GetAccumulatedFilePath()), win::GENERIC_READ,
                                                       win::FILE_SHARE_READ, win::OPEN_EXISTING);
  if (!file.valid()) {
    const win::DWORD error = platform::GetLastError();
    if (error == win::ERROR_FILE_NOT_FOUND) return 0;
    throw Exception(error, 259, kSourceFile);
  }
  const long long size = platform::FileSize(file);
  if (size < 0) throw Exception(platform::GetLastError(), 265, kSourceFile);
  return static_cast<std::uint64_t>(size);
}

void Accumulate::Run(Ijob* job, bool isLast) {
  ActionLog().Write(L"Accumulating print job from user: " + JobText(job, &Ijob::get_UserName));
  // The held data is the service's own (its spool folder and registry
  // store), also inside a Run As; only the children act as the account.
  std::wstring held_file;
  std::uint32_t held_pages = 0;
  std::uint64_t held_bytes = 0;
  bool joint = false;
  {
    platform::ServiceIdentityScope as_service;
    AppendJob(job);
    if (!CheckTriggers(job)) return;
    held_file = GetAccumulatedFilePath();
    held_pages = GetPageCount();
    held_bytes = HeldBytes();
    joint = ReadRegistryDword(uid_ + kJointSuffix) != 0;
  }

  const std::wstring document = JobText(job, &Ijob::get_DocumentName);
  const std::wstring print_file = JobText(job, &Ijob::get_PrintFilePath);
  const std::wstring user = JobText(job, &Ijob::get_UserName);
  const platform::com::LONG pages = JobLong(job, &Ijob::get_TotalPages);
  const platform::com::LONG copies = JobLong(job, &Ijob::get_Copies);
  const platform::com::LONG size = JobLong(job, &Ijob::get_Size);

  SetJobText(job, &Ijob::put_PrintFilePath, held_file);
  SetJobLong(job, &Ijob::put_TotalPages, ClampToLong(held_pages));
  SetJobLong(job, &Ijob::put_Copies, 1);
  SetJobLong(job, &Ijob::put_Size, static_cast<platform::com::LONG>(static_cast<std::uint32_t>(held_bytes)));
  const std::wstring account = JobAccount(job);
  if (joint) SetJobAccount(job, L"");
  {
    const PrintFileAccess access(held_file);
    ActionList::RunChildren(children_, job, false);
  }
  SetJobAccount(job, account);
  {
    platform::ServiceIdentityScope as_service;
    Reset();
  }

  SetJobText(job, &Ijob::put_PrintFilePath, print_file);
  SetJobText(job, &Ijob::put_DocumentName, document);
  SetJobLong(job, &Ijob::put_TotalPages, pages);
  SetJobLong(job, &Ijob::put_Copies, copies);
  SetJobLong(job, &Ijob::put_Size, size);
  SetJobText(job, &Ijob::put_UserName, user);
}

void Accumulate::AppendJob(Ijob* job) {
  const std::wstring print_file = JobText(job, &Ijob::get_PrintFilePath);
  const std::wstring printer = JobText(job, &Ijob::get_PrinterName);
  const std::wstring document = JobText(job, &Ijob::get_DocumentName);
  const std::wstring user = JobText(job, &Ijob::get_UserName);
  const std::wstring machine = JobText(job, &Ijob::get_MachineName);

  const std::wstring account = JobAccount(job);

  // The job's part counts in its account's share from before it is
  // appended: a charge beyond the held file's end, which an end of the
  // service in between leaves, goes at the next start, while data appended
  // uncharged would count for nobody.
  const std::wstring held_file = GetAccumulatedFilePath();
  const std::uint64_t at = FileBytes(held_file);
  (void)ChargeHeldData(held_file, at, account, FileBytes(print_file));
  try {
    AppendFile(print_file, held_file);
  } catch (...) {
    const std::uint64_t end = FileBytes(held_file);
    (void)ChargeHeldData(held_file, at, account, end > at ? end - at : 0);
    throw;
  }
  // Jobs of more than one account make a joined job of no one's. (Held
  // jobs of an older version name their user alone.)
  bool held = false;
  bool held_account = false;
  std::wstring holder = ReadHeldText(uid_ + kAccountSuffix, &held_account);
  if (!held_account) holder = ReadHeldText(uid_ + kUserSuffix, &held);
  if ((held || held_account) && holder != account) WriteRegistryDword(uid_ + kJointSuffix, 1);
  const std::int64_t added = static_cast<std::int64_t>(JobLong(job, &Ijob::get_TotalPages)) *
                             JobLong(job, &Ijob::get_Copies);
  const std::int64_t pages = std::clamp<std::int64_t>(GetPageCount() + added, 0, UINT32_MAX);
  WriteRegistryDword(uid_, static_cast<std::uint32_t>(pages));
  WriteRegistryString(uid_ + kPrinterSuffix, printer);
  WriteRegistryString(uid_ + kDocumentSuffix, document);
  WriteRegistryString(uid_ + kUserSuffix, user);
  WriteRegistryString(uid_ + kAccountSuffix, account);
  WriteRegistryString(uid_ + kMachineSuffix, machine);
  const std::wstring reprints_value = uid_ + kReprintsSuffix;
  const std::uint32_t reprints = JobReprints(job);
  if (reprints > ReadRegistryDword(reprints_value)) WriteRegistryDword(reprints_value, reprints);
}

bool Accumulate::CheckTriggers(Ijob* job) {
  if (FileSizeTriggerFired()) {
    ActionLog().Write(L"Accumulate maximum file size reached, job triggered.");
    return true;
  }
  if (SearchTriggerFired(job)) {
    ActionLog().Write(L"Accumulate search text found, job triggered.");
    return true;
  }
  return false;
}

bool Accumulate::FileSizeTriggerFired() {
  if (!file_size_trigger_enabled_) return false;
  const std::uint64_t count = file_size_unit_ == 1 ? GetFileSizeMB() : GetPageCount();
  return static_cast<std::int64_t>(count) >= file_size_;
}

bool Accumulate::SearchTriggerFired(Ijob* job) {
  if (!search_trigger_enabled_) return false;
  if (search_type_ == 0) {
    return JobText(job, &Ijob::get_DocumentName).find(search_trigger_text_) != std::wstring::npos;
  }
  if (search_trigger_text_.empty()) return false;
  return FileContains(platform::ToUtf8(GetAccumulatedFilePath()), platform::ToUtf8(search_trigger_text_));
}

void Accumulate::Reset() {
  const std::string path = platform::ToUtf8(GetAccumulatedFilePath());
  if (unlink(path.c_str()) == 0 || errno == ENOENT || truncate(path.c_str(), 0) == 0) {
    ReleaseHeldData(platform::FromUtf8(path));
  } else {
    // The data stays on the disk, and charged to its accounts.
    ActionLog().Error(L"Accumulate could not remove the held file " + platform::FromUtf8(path) + L": " +
                      SystemErrorText(platform::ErrnoToWin32(errno)));
    if (Stamp stamp; ReadStamp(path, &stamp)) Unremovable()[path] = stamp;
  }
  for (const wchar_t* suffix :
       {L"", kPrinterSuffix, kDocumentSuffix, kUserSuffix, kAccountSuffix, kMachineSuffix,
        kJointSuffix, kReprintsSuffix}) {
    try {
      DeleteRegistryValue(uid_ + std::wstring(suffix));
    } catch (const Exception& e) {
      ActionLog().Error(e.Message());
    }
  }
}

std::uint32_t Accumulate::TimeoutRemaining() const {
  if (!timeout_trigger_enabled_) return kNoTimeout;
  const std::string path = platform::ToUtf8(GetAccumulatedFilePath());
  Stamp stamp;
  if (!ReadStamp(path, &stamp)) {
    if (errno == ENOENT) return kNoTimeout;
    throw Exception(platform::ErrnoToWin32(errno), 419, kSourceFile);
  }
  // An emptied file holds nothing; a file whose release could not be undone
  // waits for new data.
  if (stamp.size == 0) return kNoTimeout;
  if (auto it = Unremovable().find(path); it != Unremovable().end() && it->second == stamp) return kNoTimeout;

  const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  const std::int64_t written_ms = stamp.mtime_ns / 1000000;
  const std::int64_t remaining = static_cast<std::int64_t>(timeout_seconds_) * 1000 - (now_ms - written_ms);
  if (remaining <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(remaining, kNoTimeout - 1));
}

std::uint32_t Accumulate::GetTimeout() {
  try {
    return TimeoutRemaining();
  } catch (const Exception& e) {
    ActionLog().Error(e.Message());
  } catch (...) {
    ActionLog().Error(L"Unknown exception in Accumulate::GetTimeout");
  }
  return kNoTimeout;
}

void Accumulate::OnTimeout() {
  try {
    if (!timeout_trigger_enabled_ || TimeoutRemaining() != 0) return;
    ReleaseOnTimeout();
    return;
  } catch (const Exception& e) {
    ActionLog().Error(e.Message());
  } catch (...) {
    ActionLog().Error(L"Unknown exception in Accumulate::OnTimeout");
  }
  // The held data stays; touching it makes the next attempt one full
  // time-out later instead of at every wake-up of the main loop.
  try {
    utimensat(AT_FDCWD, platform::ToUtf8(GetAccumulatedFilePath()).c_str(), nullptr, 0);
  } catch (...) {
  }
}

void Accumulate::ReleaseOnTimeout() {
  ActionLog().Write(L"Accumulate timeout");
  platform::com::ComPtr<Ijob> job;
  if (const platform::com::HRESULT hr = platform::com::CreateObject(kJobProgId, IID_Ijob, job.PutVoid());
      platform::com::FAILED(hr)) {
    throw Exception(static_cast<std::uint32_t>(hr), 457, kSourceFile);
  }
  SetJobText(job.Get(), &Ijob::put_PrintFilePath, GetAccumulatedFilePath());
  SetJobLong(job.Get(), &Ijob::put_TotalPages, ClampToLong(GetPageCount()));
  SetJobLong(job.Get(), &Ijob::put_Copies, 1);
  SetJobText(job.Get(), &Ijob::put_DataType, L"RAW");
  SetJobLong(job.Get(), &Ijob::put_SerialNumber,
             static_cast<platform::com::LONG>(GetNextSerialNumber()));
  SetJobLong(job.Get(), &Ijob::put_ID, 0);
  SetJobLong(job.Get(), &Ijob::put_Size, static_cast<platform::com::LONG>(static_cast<std::uint32_t>(HeldBytes())));
  SetJobFlag(job.Get(), &Ijob::put_SkipNextAction, false);
  SetJobFlag(job.Get(), &Ijob::put_AbortJob, false);
  SetJobText(job.Get(), &Ijob::put_PrinterName, ReadHeldText(uid_ + kPrinterSuffix));
  SetJobText(job.Get(), &Ijob::put_DocumentName, ReadHeldText(uid_ + kDocumentSuffix));
  SetJobText(job.Get(), &Ijob::put_UserName, ReadHeldText(uid_ + kUserSuffix));
  SetJobText(job.Get(), &Ijob::put_MachineName, ReadHeldText(uid_ + kMachineSuffix));
  CheckJobCall(job->put_PrintDate(platform::com::LocalNow()));
  SetJobReprints(job.Get(), ReadRegistryDword(uid_ + kReprintsSuffix));
  // Its outputs are its account's, written as that account, also where the
  // action sits inside a Run As: the time-out runs outside of it.
  SetJobAccount(job.Get(), ReadRegistryDword(uid_ + kJointSuffix) != 0
                               ? std::wstring()
                               : ReadHeldText(uid_ + kAccountSuffix));
  const JobOwnerLookup lookup;
  ActionList::RunChildren(children_, job.Get(), false);
  Reset();
}

std::wstring Accumulate::GetSummary() const {
  std::vector<std::wstring> names;
  if (timeout_trigger_enabled_) names.emplace_back(L"timeout");
  if (file_size_trigger_enabled_) names.emplace_back(L"file size");
  if (search_trigger_enabled_) names.emplace_back(L"search text");
  std::wstring summary = L"Trigger on ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) summary += i + 1 == names.size() ? L" and " : L", ";
    summary += names[i];
  }
  return summary;
}

void Accumulate::WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const {
  writer.BeginObject(kClassTag, attributes);
  writer.WriteValue(kUid, uid_);
  writer.WriteBoolValue(kFileSizeTriggerEnabled, file_size_trigger_enabled_);
  writer.WriteBoolValue(kSearchTriggerEnabled, search_trigger_enabled_);
  writer.WriteBoolValue(kTimeoutTriggerEnabled, timeout_trigger_enabled_);
  writer.WriteIntValue(kTimeoutSeconds, timeout_seconds_);
  writer.WriteIntValue(kFileSize, file_size_);
  writer.WriteIntValue(kFileSizeUnit, file_size_unit_);
  writer.WriteValue(kSearchTriggerText, search_trigger_text_);
  writer.WriteIntValue(kSearchType, search_type_);
  writer.WriteObject(children_, attributes);
  writer.EndObject(kClassTag);
}

void Accumulate::BeginElement(SXP::IParser& parser, SXP::IElement& element) {
  ReadActionsElement(parser, element, children_);
}

void Accumulate::EndElement(SXP::IParser& parser, SXP::IElement& element) {
  const auto integer = [&element] {
    std::wstring text;
    element.Retrieve(text);
    return static_cast<int>(StringToLong(text));
  };
  if (element.IsA(kUid)) {
    element.Retrieve(uid_);
  } else if (element.IsA(kSearchTriggerText)) {
    element.Retrieve(search_trigger_text_);
  } else if (element.IsA(kTimeoutTriggerEnabled)) {
    timeout_trigger_enabled_ = element.GetText() == "true";
  } else if (element.IsA(kFileSizeTriggerEnabled)) {
    file_size_trigger_enabled_ = element.GetText() == "true";
  } else if (element.IsA(kSearchTriggerEnabled)) {
    search_trigger_enabled_ = element.GetText() == "true";
  } else if (element.IsA(kTimeoutSeconds)) {
    timeout_seconds_ = integer();
  } else if (element.IsA(kFileSize)) {
    file_size_ = integer();
  } else if (element.IsA(kFileSizeUnit)) {
    file_size_unit_ = integer();
  } else if (element.IsA(kSearchType)) {
    search_type_ = integer();
  }
}
