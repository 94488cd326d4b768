#include "platform/writer_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/root.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Without a watch (the account's inotify instances used up) a waiter looks
// again after this pause; with one, the pause only bounds a missed wake-up.
constexpr std::chrono::milliseconds kUnwatchedPause{1};
constexpr std::chrono::milliseconds kWatchedPause{50};

constexpr const char* kLaneSuffix = ".first";

FileHandle OpenGateFile(const std::string& path) {
  return FileHandle(OpenRootFile(path, O_RDONLY | O_NOFOLLOW, kSharedFileMode));
}

// 0 once the gate is ours, EWOULDBLOCK while another holds it, or the error.
int TryTake(const FileHandle& file) {
  for (;;) {
    if (flock(file.get(), LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// A first-lane writer's announcement: a shared lock, which first-lane
// writers hold together and nobody ever takes exclusively, so it is granted
// at once. It goes with the descriptor.
void ClaimLane(const FileHandle& lane) {
  if (!lane.valid()) return;
  struct flock claim {};
  claim.l_type = F_RDLCK;
  claim.l_whence = SEEK_SET;
  // Unclaimed, the writer only loses its precedence: it still passes.
  (void)fcntl(lane.get(), F_OFD_SETLK, &claim);
}

// Whether a first-lane writer waits: asked of the kernel without taking a
// lock, so the test never holds a first-lane writer up.
bool LaneClaimed(const FileHandle& lane) {
  if (!lane.valid()) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  return fcntl(lane.get(), F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

std::chrono::milliseconds Until(Clock::time_point when, Clock::time_point now) {
  return std::chrono::ceil<std::chrono::milliseconds>(when - now);
}

}  // namespace

WriterGate::WriterGate(const std::string& path, std::chrono::milliseconds timeout, GateLane lane,
                       std::chrono::milliseconds patience) {
  FileHandle file = OpenGateFile(path);
  if (!file.valid()) return;
  const auto start = Clock::now();
  const auto deadline = start + timeout;
  const auto patient = start + patience;
  const bool first = lane == GateLane::kFirst;
  // Held (first lane) or looked at (ordinary) until this writer has passed.
  const FileHandle lane_file = OpenGateFile(path + kLaneSuffix);
  if (first) ClaimLane(lane_file);
  const auto may_try = [&] { return first || !LaneClaimed(lane_file) || Clock::now() >= patient; };
  int error = may_try() ? TryTake(file) : EWOULDBLOCK;
  if (error == EWOULDBLOCK) {
    // The file is watched before the next try, so a release between the two
    // is seen. A first-lane writer passes the gate before it lets go of the
    // lane, so the gate's next release is all that an ordinary writer waits
    // for.
    FileHandle watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    const bool watched = watch.valid() &&
                         inotify_add_watch(watch.get(), path.c_str(), IN_CLOSE_NOWRITE | IN_CLOSE_WRITE) >= 0;
    while (!may_try() || (error = TryTake(file)) == EWOULDBLOCK) {
      const auto now = Clock::now();
      const auto left = Until(deadline, now);
      if (left.count() <= 0) return;
      auto pause = std::min(left, watched ? kWatchedPause : kUnwatchedPause);
      if (!first && now < patient) pause = std::min(pause, Until(patient, now));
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
