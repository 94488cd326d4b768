#include "platform/process_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"

namespace platform {

std::unique_ptr<ProcessWatch> ProcessWatch::Open(pid_t pid) {
  if (pid <= 0) {
    SetLastError(win::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // pidfds are close-on-exec from the start.
  FileHandle fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (!fd.valid()) {
    // No such process: what opening a vanished process answers on Windows.
    if (errno == ESRCH) {
      SetLastError(win::ERROR_INVALID_PARAMETER);
    } else {
      SetLastErrorFromErrno(errno);
    }
    return nullptr;
  }
  return std::unique_ptr<ProcessWatch>(new ProcessWatch(std::move(fd)));
}

bool ProcessWatch::TryClaim() {
  pollfd p{fd_.get(), POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

bool ProcessWatch::Signal(int signal) {
  if (syscall(SYS_pidfd_send_signal, fd_.get(), signal, nullptr, 0) == 0) return true;
  if (errno == ESRCH) {
    SetLastError(win::ERROR_INVALID_PARAMETER);
  } else {
    SetLastErrorFromErrno(errno);
  }
  return false;
}

}  // namespace platform
