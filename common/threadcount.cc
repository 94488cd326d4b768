/*
 * Counts running threads atomically and signals an event on each change so a waiter can poll for
 * zero.
 */
#include "common/threadcount.h"

#include "common/log.h"
#include "platform/wait.h"

ThreadCount::ThreadCount() : event_(false) {}

void ThreadCount::Increment() {
  count_.fetch_add(1);
  event_.Set();
}

void ThreadCount::Decrement() {
  count_.fetch_sub(1);
  event_.Set();
}

void ThreadCount::WaitForZero(std::uint32_t patience_ms) {
  while (count_.load() != 0) {
    if (event_.Wait(patience_ms) == platform::WAIT_TIMEOUT) {
      Log::Instance().Error(L"Waiting for thread to exit.");
    }
    // The count is checked again after each reset, so a decrement landing between Wait and Reset
    // is not lost.
    event_.Reset();
  }
}
