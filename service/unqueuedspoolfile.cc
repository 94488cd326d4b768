#include "service/unqueuedspoolfile.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/exception.h"
#include "common/log.h"
#include "platform/error.h"
#include "platform/text.h"
#include "service/spoolfolder.h"

namespace {

// Removes a name regardless of locks (see the header). A failure is logged:
// the file stays until the service's next start tidies the spool folder.
void RemoveName(const std::string& path) {
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return;
  const std::wstring reason = SystemErrorText(platform::ErrnoToWin32(errno));
  try {
    Log::Instance(false).Error(L"The spool file of a job that was not queued cannot be removed: " +
                               platform::FromUtf8(path) + L" (" + reason + L")");
  } catch (...) {
    // Called from a destructor, which must not throw; the next start
    // removes the file all the same.
  }
}

}  // namespace

UnqueuedSpoolFile::UnqueuedSpoolFile(std::string path) : path_(std::move(path)) {}

UnqueuedSpoolFile::~UnqueuedSpoolFile() { Remove(); }

UnqueuedSpoolFile::UnqueuedSpoolFile(UnqueuedSpoolFile&& other) noexcept
    : path_(std::exchange(other.path_, std::string())) {}

std::string UnqueuedSpoolFile::StagingPath() const { return StagedQueuePath(path_); }

void UnqueuedSpoolFile::Queued() { path_.clear(); }

void UnqueuedSpoolFile::RemoveStaging() const {
  if (!path_.empty()) RemoveName(StagingPath());
}

void UnqueuedSpoolFile::Remove() {
  if (path_.empty()) return;
  RemoveStaging();
  RemoveName(path_);
  path_.clear();
}
