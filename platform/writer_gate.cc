#include "platform/writer_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/object_name.h"

namespace platform {
namespace {

// Without a watch (the account's inotify instances used up) a waiter looks
// again after this pause; with one, the pause only bounds a missed wake-up.
constexpr std::chrono::milliseconds kUnwatchedPause{1};
constexpr std::chrono::milliseconds kWatchedPause{50};

FileHandle OpenGateFile(const std::string& path) {
  FileHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (file.valid() || errno != ENOENT) return file;
  file = FileHandle(open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (file.valid()) {
    ApplyObjectAccess(file.get());
    return file;
  }
  // Created by another writer between the two opens.
  return FileHandle(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
}

// 0 once the gate is ours, EWOULDBLOCK while another holds it, or the error.
int TryTake(const FileHandle& file) {
  for (;;) {
    if (flock(file.get(), LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

WriterGate::WriterGate(const std::string& path, std::chrono::milliseconds timeout) {
  FileHandle file = OpenGateFile(path);
  if (!file.valid()) return;
  int error = TryTake(file);
  if (error == EWOULDBLOCK) {
    // Watched before the next try, so a release between the two is seen.
    FileHandle watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    const bool watched = watch.valid() &&
                         inotify_add_watch(watch.get(), path.c_str(), IN_CLOSE_NOWRITE | IN_CLOSE_WRITE) >= 0;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    while ((error = TryTake(file)) == EWOULDBLOCK) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return;
      const auto pause = std::min(left, watched ? kWatchedPause : kUnwatchedPause);
      if (watched) {
        pollfd p{watch.get(), POLLIN, 0};
        poll(&p, 1, static_cast<int>(pause.count()));
        alignas(inotify_event) char events[4096];
        while (read(watch.get(), events, sizeof events) > 0) {
        }
      } else {
        usleep(static_cast<useconds_t>(pause.count() * 1000));
      }
    }
  }
  if (error == 0) file_ = std::move(file);
}

WriterGate::~WriterGate() {
  // Let go before the close that wakes the waiters: the kernel reports a
  // close before it drops the closed file's lock, so a waiter woken by it
  // could find the gate still held and sleep until its next look.
  if (file_.valid()) flock(file_.get(), LOCK_UN);
}

}  // namespace platform
