/*
 * Charges and releases held spool data through the platform spooler holdings, logging each failure
 * instead of raising it. The release of a finished job can be deferred. ReleaseHeldDataSoon queues
 * file names under a mutex, and ReleaseDeferredHeldData later releases the whole batch in one
 * call. That happens once kMostDeferred names wait, or when a caller polling HeldDataReleaseDue
 * finds that kHeldDataReleaseDelay has passed since the first queued name.
 */
#include "common/helddata.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/exception.h"
#include "common/log.h"
#include "platform/lock.h"
#include "platform/spooler/service_holdings.h"
#include "platform/text.h"

namespace {

void LogFailure(const std::wstring& what, const std::wstring& file, win::DWORD error) {
  // Logging is best effort, so a failing log cannot turn a bookkeeping failure into an exception
  // for the job.
  try {
    Log::Instance().Error(what + file + L": " + SystemErrorText(error));
  } catch (...) {
  }
}

}  // namespace

bool ChargeHeldData(const std::wstring& file, std::uint64_t at, const std::wstring& account,
                    std::uint64_t bytes) {
  const win::DWORD error = platform::spooler::HoldForAccount(platform::ToUtf8(file), at, account, bytes);
  if (error == win::ERROR_SUCCESS) return true;
  LogFailure(L"The disk share could not count the data held in ", file, error);
  return false;
}

void ReleaseHeldData(const std::wstring& file) {
  const win::DWORD error = platform::spooler::ReleaseHeldFile(platform::ToUtf8(file));
  if (error != win::ERROR_SUCCESS) {
    LogFailure(L"The disk share could not let go of the data held in ", file, error);
  }
}

namespace {

// Spool files let go of together once this many wait.
constexpr std::size_t kMostDeferred = 64;

using Clock = std::chrono::steady_clock;

platform::Mutex g_deferred_mutex;
std::vector<std::string> g_deferred GUARDED_BY(g_deferred_mutex);
Clock::time_point g_first_deferred GUARDED_BY(g_deferred_mutex);

}  // namespace

void ReleaseHeldDataSoon(const std::wstring& file) {
  bool full = false;
  {
    const platform::MutexLock lock(g_deferred_mutex);
    // The delay runs from the first file of a batch, so later additions never push the release
    // back.
    if (g_deferred.empty()) g_first_deferred = Clock::now();
    g_deferred.push_back(platform::ToUtf8(file));
    full = g_deferred.size() >= kMostDeferred;
  }
  // Called after the lock is dropped, as ReleaseDeferredHeldData takes the same mutex itself.
  if (full) ReleaseDeferredHeldData();
}

std::optional<std::chrono::milliseconds> HeldDataReleaseDue() {
  const platform::MutexLock lock(g_deferred_mutex);
  if (g_deferred.empty()) return std::nullopt;
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_first_deferred);
  // For example, a first file queued 100 ms ago gives 150 ms; once the delay has passed, the
  // result is clamped to zero.
  return std::max(kHeldDataReleaseDelay - waited, std::chrono::milliseconds(0));
}

void ReleaseDeferredHeldData(bool only_when_due) {
  if (only_when_due) {
    const auto due = HeldDataReleaseDue();
    if (!due || due->count() > 0) return;
  }
  std::vector<std::string> files;
  {
    const platform::MutexLock lock(g_deferred_mutex);
    // Swapping empties the list under the lock, so files queued during the release start a new
    // batch with a fresh start time.
    files.swap(g_deferred);
  }
  if (files.empty()) return;
  const win::DWORD error = platform::spooler::ReleaseHeldFiles(files);
  if (error != win::ERROR_SUCCESS) {
    LogFailure(L"The disk share could not let go of the data held in ",
               platform::FromUtf8(files.front()) + L" and " + std::to_wstring(files.size() - 1) +
                   L" other files",
               error);
  }
}

std::wstring DeliveredData(const std::wstring& delivery_key) {
  return platform::FromUtf8(platform::spooler::DeliveredPiece(delivery_key));
}

void ForgetVanishedHeldData(const std::vector<std::wstring>& queued) {
  const win::DWORD error = platform::spooler::ForgetVanishedHoldings(queued);
  if (error != win::ERROR_SUCCESS) {
    LogFailure(L"The disk share could not look over the data held in ", L"the spool folder", error);
  }
}
