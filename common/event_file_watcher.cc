/*
 * Opens a platform folder watcher on the folder path, converted to UTF-8, and raises Exception on
 * failure; Next forwards re-arming to it.
 */
#include "common/event_file_watcher.h"

#include "common/exception.h"
#include "platform/text.h"

namespace {
constexpr unsigned kLineOpen = 12;
}  // namespace

EventFileWatcher::EventFileWatcher(const std::wstring& folder, win::DWORD filter) {
  if (const win::DWORD error =
          platform::FolderWatcher::Open(platform::ToUtf8(folder), filter, &watcher_)) {
    throw Exception(error, kLineOpen, L"event_file_watcher");
  }
}

EventFileWatcher::~EventFileWatcher() = default;

bool EventFileWatcher::Next() { return watcher_->Next(); }
