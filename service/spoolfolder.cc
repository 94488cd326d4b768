/*
 * Scans the spool folder and the queue files of the WatchFolder and the held folder.
 * ForEachQueueFile opens every entry of both queue folders and loads its fields through
 * JobInfo2Wrapper. QueuedDeliveryKeys collects the delivery keys from those fields.
 * RemoveUnqueuedSpoolFiles collects the spool file names the queue files point at, then deletes
 * each reception-shaped file in the spool folder that is not among them. Folders that cannot be
 * opened and files that cannot be read are skipped without error.
 */
#include "service/spoolfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <set>

#include "common/jobinfo2wrapper.h"
#include "common/log.h"
#include "platform/file.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"
#include "service/heldjobs.h"
#include "service/receipts.h"

namespace {

// Upper case only: a name with lower-case digits, such as "HLYab.tmp", is not a reception file and
// stays.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// "HLY" + 1 to 4 hexadecimal digits + ".tmp" [+ ".queue"].
bool IsReceptionFile(const std::string& name) {
  std::string stem = name;
  const std::string_view staged = kStagedQueueSuffix;
  // Strips one ".queue" suffix so a staged queue file is judged by its spool file's name:
  // "HLY1F.tmp.queue" is checked as "HLY1F.tmp".
  if (stem.size() > staged.size() && stem.compare(stem.size() - staged.size(), staged.size(), staged) == 0) {
    stem.resize(stem.size() - staged.size());
  }
  // 8 to 11 characters is "HLY", 1 to 4 digits and ".tmp": "HLY1.tmp" has 8 characters,
  // "HLYFFFF.tmp" has 11.
  if (stem.size() < 8 || stem.size() > 11 || stem.compare(0, 3, "HLY") != 0 ||
      stem.compare(stem.size() - 4, 4, ".tmp") != 0) {
    return false;
  }
  for (std::size_t i = 3; i < stem.size() - 4; ++i) {
    if (!IsHexDigit(stem[i])) return false;
  }
  return true;
}

template <typename F>
void ForEachFile(const std::string& folder, F&& visit) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return;
  while (struct dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") visit(name);
  }
}

// Calls each(fields) with the fields of every queue file of the WatchFolder
// and of the held folder.
template <typename Each>
void ForEachQueueFile(const std::wstring& watch_folder, Each each) {
  for (const std::string& queue_folder : {platform::ToUtf8(watch_folder), HeldFolder()}) {
    if (queue_folder.empty()) continue;
    ForEachFile(queue_folder, [&](const std::string& name) {
      platform::FileHandle file(open((queue_folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC));
      if (!file.valid()) return;
      JobInfo2Wrapper fields(&platform::spooler::GetJob);
      fields.Load(file);
      each(fields);
    });
  }
}

}  // namespace

std::vector<std::wstring> QueuedDeliveryKeys(const std::wstring& watch_folder) {
  std::vector<std::wstring> keys;
  ForEachQueueFile(watch_folder, [&](const JobInfo2Wrapper& fields) {
    if (fields.Has(kDeliveryKeyField)) keys.push_back(fields.Get(kDeliveryKeyField));
  });
  return keys;
}

int RemoveUnqueuedSpoolFiles(const std::wstring& raw_folder, const std::wstring& watch_folder) {
  if (raw_folder.empty()) return 0;
  std::set<std::string> named;
  ForEachQueueFile(watch_folder, [&](const JobInfo2Wrapper& fields) {
    // By name alone: a folder written another way ("/x//spool/") still
    // keeps its file.
    const std::string path = platform::ToUtf8(fields.Get(L"PrintFilePath"));
    // rfind returns npos when the path has no slash, and npos + 1 wraps to 0, so a bare name is
    // kept whole.
    named.insert(path.substr(path.rfind('/') + 1));
  });
  const std::string spool_folder = platform::ToUtf8(raw_folder);
  int removed = 0;
  ForEachFile(spool_folder, [&](const std::string& name) {
    const std::string path = spool_folder + "/" + name;
    if (!IsReceptionFile(name) || named.count(name) != 0) return;
    // Directories and other entries that are not regular files are left alone; a failed delete is
    // neither counted nor logged.
    if (!platform::IsFile(path) || !platform::DeleteFile(path)) return;
    ++removed;
    Log::Instance(false).Write(L"Removed the spool file of a job that was not received whole: " +
                               platform::FromUtf8(path));
  });
  return removed;
}
