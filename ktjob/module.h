// CktjobModule: the server's module state, its lock count. Objects alive and
// class-factory locks each hold one lock; DllCanUnloadNow answers S_OK only
// at zero. Changed from any thread, hence atomic.
#pragma once

#include <atomic>

#include "platform/com/types.h"

class CktjobModule {
 public:
  static void Lock() { count_.fetch_add(1, std::memory_order_relaxed); }
  static void Unlock() { count_.fetch_sub(1, std::memory_order_relaxed); }
  static long LockCount() { return count_.load(std::memory_order_relaxed); }

 private:
  static inline std::atomic<long> count_{0};
};
