// Tidying the spool folder (RawFolder) when the service starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What follows a spool file's name in the name of its queue file while the
// queue file is written beside it, before it is renamed into the
// WatchFolder or over a queue file it replaces.
inline constexpr std::string_view kStagedQueueSuffix = ".queue";

// The staged queue file of the spool file at spool_path.
inline std::string StagedQueuePath(const std::string& spool_path) {
  return spool_path + std::string(kStagedQueueSuffix);
}

// Removes the spool files that no queue file of the WatchFolder or of the
// held folder (heldjobs.h) names: the pieces of receptions cut off by an end
// of the service, and their staged queue files. Only files of the form the listeners create ("HLY",
// hexadecimal digits, ".tmp", or that followed by ".queue") are touched;
// other files of the folder (an Accumulate action's held data) stay. Run
// before the listeners open, so no reception is under way. Returns how many
// files went.
int RemoveUnqueuedSpoolFiles(const std::wstring& raw_folder, const std::wstring& watch_folder);

// The spooler's keys of the jobs whose queue files the WatchFolder and the
// held folder hold (receipts.h): the jobs the service holds.
std::vector<std::wstring> QueuedDeliveryKeys(const std::wstring& watch_folder);
