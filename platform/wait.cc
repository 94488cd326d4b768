#include "platform/wait.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/error.h"

namespace platform {

win::DWORD WaitForAny(std::span<Waitable* const> objects, win::DWORD timeout_ms) {
  if (objects.empty()) {
    SetLastError(win::ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<pollfd> fds(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (objects[i] == nullptr) {
      SetLastError(win::ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    fds[i] = pollfd{objects[i]->WaitDescriptor(), POLLIN, 0};
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Claims first: objects signalled before the call answer at once, and the
    // index order decides between several.
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->TryClaim()) return WAIT_OBJECT_0 + static_cast<win::DWORD>(i);
    }
    int wait = -1;
    if (timeout_ms != kInfinite) {
      // Rounded up: a wait never ends before its time-out.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return WAIT_TIMEOUT;
      wait = static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    const int ready = poll(fds.data(), fds.size(), wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno(errno);
      return WAIT_FAILED;
    }
    for (const pollfd& p : fds) {
      if (p.revents & POLLNVAL) {
        SetLastError(win::ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
      }
    }
    // Back to the claims even when the time is up: a signal that came with
    // the deadline still counts before the time-out is answered.
  }
}

void SleepMs(win::DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace platform
