// EventFileWatcher: a change notification on one folder (no subfolders).
//
// Signalled once a change of the filter's kinds happened; stays signalled
// until Next(). Wait on it through Handle() with platform::WaitForAny.
#pragma once

#include <memory>
#include <string>

#include "common/noncopyable.h"
#include "platform/folder_watch.h"
#include "platform/winerror.h"

class EventFileWatcher : public Noncopyable {
 public:
  // filter: FILE_NOTIFY_CHANGE_* bits (platform/folder_watch.h). Raises
  // Exception (source "event_file_watcher") when the folder cannot be watched.
  EventFileWatcher(const std::wstring& folder, win::DWORD filter);
  ~EventFileWatcher();

  // Re-arms the watcher.
  bool Next();

  platform::Waitable* Handle() const { return watcher_.get(); }

 private:
  std::unique_ptr<platform::FolderWatcher> watcher_;
};
