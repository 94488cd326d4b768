// CktjobModule: the server's module state, its lock count. Objects alive and
// class-factory locks each hold one lock; DllCanUnloadNow answers S_OK only
// at zero. Changed from any thread, hence atomic.
#pragma once

#include <atomic>

class CktjobModule {
 public:
  static void Lock() { count_.fetch_add(1); }
  static void Unlock() { count_.fetch_sub(1); }
  static long LockCount() { return count_.load(); }
  // The count itself, for the class factory's LockServer.
  static std::atomic<long>* Count() { return &count_; }

 private:
  static inline std::atomic<long> count_{0};
};
