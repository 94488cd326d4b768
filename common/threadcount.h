// ThreadCount: how many threads of a group still run, and a wait for none.
//
// Each pipe-listener thread counts itself for its whole run (ThreadCountScope)
// and the listener's destructor waits for zero. Every change sets the event,
// so the waiter never misses the last decrement.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/event.h"

class ThreadCount {
 public:
  ThreadCount();

  void Increment();
  void Decrement();
  std::int32_t Count() const { return count_.load(); }

  // Returns once the count is 0. Every `patience_ms` (30 s) without reaching
  // it, logs the error line "Waiting for thread to exit.".
  void WaitForZero(std::uint32_t patience_ms = 30000);

 private:
  std::atomic<std::int32_t> count_{0};
  Event event_;
};

class ThreadCountScope {
 public:
  explicit ThreadCountScope(ThreadCount& counter) : counter_(counter) { counter_.Increment(); }
  ~ThreadCountScope() { counter_.Decrement(); }
  ThreadCountScope(const ThreadCountScope&) = delete;
  ThreadCountScope& operator=(const ThreadCountScope&) = delete;

 private:
  ThreadCount& counter_;
};
