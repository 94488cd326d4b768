// Folder-change notification (inotify), in the shape of Windows' change
// notification handles.
//
// A watcher is signalled once a change of the kinds in its filter happened in
// the folder (not in subfolders) and stays signalled until Next() re-arms
// it; Next() forgets every change seen so far, so a caller re-arms first and
// then looks at the folder, and nothing that happens after its look is lost.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/wait.h"
#include "platform/winerror.h"

namespace platform {

// The Windows filter bits this layer understands.
inline constexpr std::uint32_t FILE_NOTIFY_CHANGE_FILE_NAME = 0x1;
inline constexpr std::uint32_t FILE_NOTIFY_CHANGE_DIR_NAME = 0x2;
inline constexpr std::uint32_t FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x4;
inline constexpr std::uint32_t FILE_NOTIFY_CHANGE_SIZE = 0x8;
inline constexpr std::uint32_t FILE_NOTIFY_CHANGE_LAST_WRITE = 0x10;

class FolderWatcher final : public Waitable {
 public:
  // Watches the folder (UTF-8 path). ERROR_FILE_NOT_FOUND or
  // ERROR_PATH_NOT_FOUND for a missing folder, ERROR_DIRECTORY for a file,
  // ERROR_INVALID_PARAMETER for a filter without a known bit.
  [[nodiscard]] static win::DWORD Open(const std::string& folder, std::uint32_t filter,
                                       std::unique_ptr<FolderWatcher>* watcher);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Re-arms the watcher: forgets the changes seen so far.
  [[nodiscard]] bool Next();

  int WaitDescriptor() const override { return fd_; }
  // Signalled while a change is pending; a wait does not re-arm it.
  bool TryClaim() override;

 private:
  explicit FolderWatcher(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace platform
