#include "platform/spooler/fault_injection.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace platform::spooler {
namespace {

struct Arming {
  win::DWORD error = 0;
  int times = 0;
  int skip = 0;
};

constexpr std::size_t kOperations = static_cast<std::size_t>(Operation::kRemoveSentData) + 1;

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
std::array<Arming, kOperations>& Table() {
  static std::array<Arming, kOperations> table;
  return table;
}
// Whether anything is armed: the common path reads only this.
std::atomic<bool> g_armed{false};

}  // namespace

void InjectFailure(Operation operation, win::DWORD error, int times, int skip) {
  std::lock_guard<std::mutex> hold(Lock());
  Table()[static_cast<std::size_t>(operation)] = Arming{error, times, skip};
  g_armed = true;
}

void ClearInjectedFailures() {
  std::lock_guard<std::mutex> hold(Lock());
  Table().fill(Arming{});
  g_armed = false;
}

win::DWORD InjectedFailure(Operation operation) {
  if (!g_armed.load(std::memory_order_relaxed)) return 0;
  std::lock_guard<std::mutex> hold(Lock());
  Arming& arming = Table()[static_cast<std::size_t>(operation)];
  if (arming.times <= 0) return 0;
  if (arming.skip > 0) {
    --arming.skip;
    return 0;
  }
  --arming.times;
  return arming.error;
}

void KillIfInjected(Operation operation) {
  if (InjectedFailure(operation) != 0) raise(SIGKILL);
}

void ArmFromEnvironment() {
  const char* step = std::getenv("KESTRUNE_SPOOLER_KILL_AT");
  if (step == nullptr) return;
  if (std::string_view(step) == "job-end") InjectFailure(Operation::kEndSentJob, 1, 1);
  if (std::string_view(step) == "data-removal") InjectFailure(Operation::kRemoveSentData, 1, 1);
}

}  // namespace platform::spooler
