#include "service/spoolerkeeper.h"

#include "common/exception.h"
#include "common/log.h"
#include "platform/error.h"
#include "platform/spooler/despooler_lock.h"
#include "platform/spooler/spooler.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

SpoolerKeeper::Spooler SpoolerKeeper::RootSpooler() {
  return Spooler{&platform::spooler::StartSpooler, [] {
                   return std::shared_ptr<platform::Waitable>(platform::spooler::WatchDespooler());
                 }};
}

SpoolerKeeper::SpoolerKeeper(Spooler spooler, std::chrono::milliseconds pause)
    : spooler_(std::move(spooler)), pause_(pause) {
  spooler_.start();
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
  Clock::time_point started = Clock::now() - pause_;
  // Whether the last start left no ktspoold serving the root.
  bool failing = false;
  // Whether the last wait for an end failed.
  bool blind = false;
  for (;;) {
    if (const auto serving = spooler_.watch()) {
      const Watched watched = WaitForEnd(*serving);
      if (watched == Watched::kQuit) return;
      if (watched == Watched::kFailed) {
        if (!blind) {
          Log::Instance(false).Error(
              Exception(platform::GetLastError(), 70, L"spoolerkeeper").Message() +
              L" The service watches the spooler ktspoold again every second.");
        }
        blind = true;
        if (QuitWithin(pause_)) return;
        continue;
      }
      blind = false;
    }
    // None serves now: the one watched ended, or one ended before it could
    // be watched, or none could start. At most one start a pause.
    if (QuitWithin(started + pause_ - Clock::now())) return;
    if (!failing) {
      Log::Instance(false).Write(
          L"The spooler ktspoold is not running; the service starts it again.");
    }
    started = Clock::now();
    const bool started_one = spooler_.start();
    if (!started_one && !failing) {
      Log::Instance(false).Error(
          L"The spooler ktspoold cannot be started; the service tries again every second.");
    }
    failing = !started_one;
  }
}

SpoolerKeeper::Watched SpoolerKeeper::WaitForEnd(platform::Waitable& serving) {
  platform::Waitable* objects[] = {quit_.Handle(), &serving};
  const win::DWORD result = platform::WaitForAny(objects, platform::kInfinite);
  if (result == platform::WAIT_OBJECT_0) return Watched::kQuit;
  if (result == platform::WAIT_OBJECT_0 + 1) return Watched::kEnded;
  return Watched::kFailed;
}

bool SpoolerKeeper::QuitWithin(Clock::duration time) {
  if (time <= Clock::duration::zero()) return quit_.Signalled();
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(time).count();
  return quit_.Wait(static_cast<win::DWORD>(milliseconds)) != platform::WAIT_TIMEOUT;
}
