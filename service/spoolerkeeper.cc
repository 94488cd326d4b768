#include "service/spoolerkeeper.h"

#include <memory>

#include "common/exception.h"
#include "common/log.h"
#include "platform/error.h"
#include "platform/spooler/despooler.h"
#include "platform/spooler/spooler.h"
#include "platform/wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// The least time between two starts.
constexpr Clock::duration kRestartPause = std::chrono::seconds(1);

}  // namespace

SpoolerKeeper::SpoolerKeeper() {
  platform::spooler::StartSpooler();
  thread_ = std::thread([this] {
    try {
      Keep();
    } catch (const Exception& e) {
      Log::Instance(false).Error(e.Message());
    } catch (...) {
      Log::Instance(false).Error(L"Unknown exception in SpoolerKeeper::Keep");
    }
  });
}

SpoolerKeeper::~SpoolerKeeper() {
  quit_.Set();
  thread_.join();
}

void SpoolerKeeper::Keep() {
  // When the keeper last started one: the first end of a ktspoold it finds
  // running is never held back.
  Clock::time_point started = Clock::now() - kRestartPause;
  // Whether the last start left no ktspoold serving the root.
  bool failing = false;
  for (;;) {
    if (const auto serving = platform::spooler::WatchDespooler()) {
      if (!WaitForEnd(*serving)) return;
    }
    // None serves now: the one watched ended, or one ended before it could
    // be watched, or none could start. At most one start a second.
    if (QuitWithin(started + kRestartPause - Clock::now())) return;
    if (!failing) {
      Log::Instance(false).Write(
          L"The spooler ktspoold is not running; the service starts it again.");
    }
    started = Clock::now();
    const bool started_one = platform::spooler::StartSpooler();
    if (!started_one && !failing) {
      Log::Instance(false).Error(
          L"The spooler ktspoold cannot be started; the service tries again every second.");
    }
    failing = !started_one;
  }
}

bool SpoolerKeeper::WaitForEnd(platform::ProcessWatch& serving) {
  platform::Waitable* objects[] = {quit_.Handle(), &serving};
  const win::DWORD result = platform::WaitForAny(objects, platform::kInfinite);
  if (result == platform::WAIT_FAILED) {
    throw Exception(platform::GetLastError(), 70, L"spoolerkeeper");
  }
  return result == platform::WAIT_OBJECT_0 + 1;
}

bool SpoolerKeeper::QuitWithin(Clock::duration time) {
  if (time <= Clock::duration::zero()) return quit_.Signalled();
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(time).count();
  return quit_.Wait(static_cast<win::DWORD>(milliseconds)) != platform::WAIT_TIMEOUT;
}
