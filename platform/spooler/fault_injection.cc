/*
 * Keeps, for each operation, an arming of how many calls to let pass and how many to fail, in one
 * mutex-guarded table; an atomic flag lets unarmed checks skip the lock. InjectFailure and
 * ArmFromEnvironment arm, InjectedFailure counts each call against its arming, and KillIfInjected
 * turns a due failure into SIGKILL.
 */
#include "platform/spooler/fault_injection.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <string_view>

#include "platform/lock.h"

namespace platform::spooler {
namespace {

struct Arming {
  win::DWORD error = 0;
  int times = 0;
  int skip = 0;
};

// Sized so kRemoveSentData, the enum's last member, has the last slot; each operation indexes its
// own.
constexpr std::size_t kOperations = static_cast<std::size_t>(Operation::kRemoveSentData) + 1;

struct Armings {
  Mutex mutex;
  std::array<Arming, kOperations> table GUARDED_BY(mutex);
};
Armings& TheArmings() {
  static Armings armings;
  return armings;
}
// Whether anything is armed: the common path reads only this.
std::atomic<bool> g_armed{false};

}  // namespace

void InjectFailure(Operation operation, win::DWORD error, int times, int skip) {
  Armings& armings = TheArmings();
  MutexLock hold(armings.mutex);
  armings.table[static_cast<std::size_t>(operation)] = Arming{error, times, skip};
  g_armed = true;
}

void ClearInjectedFailures() {
  Armings& armings = TheArmings();
  MutexLock hold(armings.mutex);
  armings.table.fill(Arming{});
  g_armed = false;
}

win::DWORD InjectedFailure(Operation operation) {
  if (!g_armed.load(std::memory_order_relaxed)) return 0;
  Armings& armings = TheArmings();
  MutexLock hold(armings.mutex);
  Arming& arming = armings.table[static_cast<std::size_t>(operation)];
  if (arming.times <= 0) return 0;
  // With skip 2 and times 1, calls one and two return 0, call three returns the error, and later
  // calls return 0.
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
  // Any nonzero error works here, since KillIfInjected only tests for nonzero; times 1 kills at
  // the first such step.
  if (std::string_view(step) == "job-end") InjectFailure(Operation::kEndSentJob, 1, 1);
  if (std::string_view(step) == "data-removal") InjectFailure(Operation::kRemoveSentData, 1, 1);
}

}  // namespace platform::spooler
