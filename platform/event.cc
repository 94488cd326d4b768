/*
 * Implements events on file descriptors: an eventfd counter for unnamed events and a FIFO under
 * the run folder for named ones, where being readable means signalled. Set adds a byte or
 * increments the counter, and Drain reads everything buffered to clear it; Reset and Pulse are
 * built from those two. Wait passes the event to WaitForAny as a one-element list, and TryClaim
 * decides what claiming means for each reset kind.
 */
#include "platform/event.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/error.h"
#include "platform/object_name.h"
#include "platform/root.h"

namespace platform {

win::DWORD EventObject::CreateUnnamed(bool manual_reset, std::unique_ptr<EventObject>* event) {
  // Non-blocking, so Drain on an empty event and Set on a full counter return at once instead of
  // waiting.
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return SetLastErrorFromErrno(errno);
  event->reset(new EventObject(fd, manual_reset, false));
  return win::ERROR_SUCCESS;
}

win::DWORD EventObject::OpenNamed(std::wstring_view name, bool manual_reset,
                                  std::unique_ptr<EventObject>* event) {
  std::string path;
  if (const win::DWORD error = ObjectPath(ObjectKind::Event, name, &path)) return FailWith(error);
  PrepareRunFolder();
  const int fd = OpenRootFifo(path, kSharedFileMode);
  // An ELOOP from the open is reported as an invalid parameter instead of the bad path name
  // ErrnoToWin32 would give.
  if (fd < 0) return SetLastErrorFromErrno(errno == ELOOP ? EINVAL : errno);
  event->reset(new EventObject(fd, manual_reset, true));
  return win::ERROR_SUCCESS;
}

EventObject::~EventObject() { close(fd_); }

bool EventObject::Signalled() const {
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

bool EventObject::Drain() {
  // One read takes everything buffered (a FIFO holds at most 64 KiB, an
  // eventfd one counter), so a drain is atomic against other holders.
  char buffer[65536];
  for (;;) {
    const ssize_t n = fifo_ ? read(fd_, buffer, sizeof buffer) : read(fd_, buffer, 8);
    if (n > 0) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

bool EventObject::Set() {
  if (fifo_) {
    int buffered = 0;
    // A signalled event needs no byte more. Two setters that race may both
    // add one, which is harmless: a drain takes all.
    if (ioctl(fd_, FIONREAD, &buffered) == 0 && buffered > 0) return true;
    const char byte = 1;
    for (;;) {
      if (write(fd_, &byte, 1) == 1) return true;
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return true;  // full: signalled anyway
      SetLastErrorFromErrno(errno);
      return false;
    }
  }
  const std::uint64_t one = 1;
  for (;;) {
    if (write(fd_, &one, sizeof one) == sizeof one) return true;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return true;
    SetLastErrorFromErrno(errno);
    return false;
  }
}

bool EventObject::Reset() {
  // Drain's answer is ignored: resetting an event that was not signalled also succeeds.
  Drain();
  return true;
}

bool EventObject::Pulse() {
  if (!Set()) return false;
  if (manual_reset_) Drain();
  return true;
}

// A manual-reset event is claimed just by being signalled and stays so for every waiter; an
// auto-reset one must win a Drain, so of waiters that race, only the one whose read gets the data
// consumes the set.
bool EventObject::TryClaim() { return manual_reset_ ? Signalled() : Drain(); }

win::DWORD EventObject::Wait(win::DWORD timeout_ms) {
  Waitable* self = this;
  return WaitForAny(std::span<Waitable* const>(&self, 1), timeout_ms);
}

}  // namespace platform
