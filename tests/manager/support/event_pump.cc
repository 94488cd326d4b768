#include "tests/manager/support/event_pump.h"

#include <wx/app.h>

#include <optional>
#include <thread>

namespace kttest {

void PumpEvents() {
  if (!wxTheApp) return;
  wxTheApp->ProcessPendingEvents();
  wxTheApp->Yield(true);
  wxTheApp->ProcessPendingEvents();
  // Windows closed during the events are destroyed when the loop is idle.
  wxTheApp->ProcessIdle();
}

bool PumpEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    PumpEvents();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool PumpEventsUntilSteady(const std::function<bool()>& holds, std::chrono::milliseconds limit,
                           std::chrono::milliseconds steady) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + limit;
  std::optional<Clock::time_point> since;  // when it last began to hold
  while (true) {
    PumpEvents();
    const auto now = Clock::now();
    if (!holds()) {
      since.reset();
    } else if (!since) {
      since = now;
    } else if (now - *since >= steady) {
      return true;
    }
    // A condition that holds at the limit gets its moment to go on holding.
    if (now >= end && !since) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void PumpEventsFor(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    PumpEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace kttest
