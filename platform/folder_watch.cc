/*
 * Wraps an inotify descriptor as a waitable folder watcher. Open turns Windows filter bits into an
 * inotify mask, checks that the path is a folder, and watches it. Waiting works on the descriptor
 * becoming readable. Next drains every queued event, so the descriptor stops being readable and
 * the watcher is re-armed. TryClaim only polls and consumes nothing.
 */
#include "platform/folder_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"

namespace platform {
namespace {

std::uint32_t InotifyMask(std::uint32_t filter) {
  std::uint32_t mask = 0;
  // For example, filter 0x8 alone gives IN_MODIFY and IN_CLOSE_WRITE, while bits this layer does
  // not know add nothing, so Open refuses their mask of 0.
  if (filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME)) {
    mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  }
  if (filter & FILE_NOTIFY_CHANGE_ATTRIBUTES) mask |= IN_ATTRIB;
  // A write changes the size and the last-write time; closing a written file
  // counts too, so a write that ends a file is never missed.
  if (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)) {
    mask |= IN_MODIFY | IN_CLOSE_WRITE;
  }
  return mask;
}

}  // namespace

win::DWORD FolderWatcher::Open(const std::string& folder, std::uint32_t filter,
                               std::unique_ptr<FolderWatcher>* watcher) {
  const std::uint32_t mask = InotifyMask(filter);
  if (mask == 0) return FailWith(win::ERROR_INVALID_PARAMETER);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) {
    // stat follows links. A missing folder maps to ERROR_PATH_NOT_FOUND, and other errors go
    // through the errno mapping.
    return errno == ENOENT ? FailWith(win::ERROR_PATH_NOT_FOUND) : SetLastErrorFromErrno(errno);
  }
  if (!S_ISDIR(st.st_mode)) return FailWith(win::ERROR_DIRECTORY);
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return SetLastErrorFromErrno(errno);
  // IN_ONLYDIR has the kernel refuse a path that stopped being a folder after the stat.
  if (inotify_add_watch(fd, folder.c_str(), mask | IN_ONLYDIR) < 0) {
    // errno is saved before close can overwrite it.
    const int e = errno;
    close(fd);
    return SetLastErrorFromErrno(e);
  }
  watcher->reset(new FolderWatcher(fd));
  return win::ERROR_SUCCESS;
}

FolderWatcher::~FolderWatcher() { close(fd_); }

bool FolderWatcher::Next() {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    // Events are read only to be thrown away. EAGAIN on the non-blocking descriptor means the
    // queue is empty.
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      SetLastErrorFromErrno(errno);
      return false;
    }
    return true;
  }
}

bool FolderWatcher::TryClaim() {
  pollfd p{fd_, POLLIN, 0};
  // A zero timeout reports a pending event without waiting or consuming it.
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

}  // namespace platform
