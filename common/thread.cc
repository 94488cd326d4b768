/*
 * Creates the OS thread at once but blocks its body on a condition variable until Resume or Join.
 * Resume lets Run execute; Join without a prior Resume cancels the thread, which then exits
 * without calling Run.
 */
#include "common/thread.h"

#include "common/exception.h"
#include "platform/error.h"

namespace {
constexpr const wchar_t* kSource = L"Thread";
constexpr unsigned kLineCreate = 14;
constexpr unsigned kLineResume = 19;
}  // namespace

Thread::Thread(win::DWORD creation_flags) {
  if (const win::DWORD error = platform::ThreadHandle::Start([this] { Body(); }, &thread_)) {
    throw Exception(error, kLineCreate, kSource);
  }
}

Thread::~Thread() { Join(); }

void Thread::Body() {
  {
    std::unique_lock<std::mutex> lock(gate_mutex_);
    // The wait stops on either flag, so an unresumed thread can still be ended.
    gate_.wait(lock, [this] { return resumed_ || cancelled_; });
    // When woken by a cancel, the thread returns and exit_code_ stays 0.
    if (!resumed_) return;
  }
  exit_code_ = Run();
}

win::DWORD Thread::Resume() {
  if (!thread_) throw Exception(win::ERROR_INVALID_HANDLE, kLineResume, kSource);
  std::lock_guard<std::mutex> lock(gate_mutex_);
  // Only the first call wakes the body; later calls report 0.
  if (resumed_) return 0;
  resumed_ = true;
  gate_.notify_all();
  return 1;
}

void Thread::Join() {
  if (!thread_) return;
  {
    std::lock_guard<std::mutex> lock(gate_mutex_);
    // A resumed thread is not cancelled, so Join waits for Run to return.
    if (!resumed_) {
      cancelled_ = true;
      gate_.notify_all();
    }
  }
  (void)thread_->Join();
  thread_.reset();
}
