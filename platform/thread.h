// Threads.
//
// A started thread inherits the starting thread's signal mask; nothing here
// changes a signal mask (the service blocks its signals before any thread
// starts and takes them on one thread of its own). A thread started by a
// thread that impersonates an account begins with the process's identity, as
// on Windows (platform/impersonation.h); a bare std::thread would not.
#pragma once

#include <pthread.h>

#include <functional>
#include <memory>

#include "platform/winerror.h"

namespace platform {

class ThreadHandle {
 public:
  // Starts a thread that runs body. ERROR_NOT_ENOUGH_MEMORY (or another
  // number) with no thread when the system cannot start one.
  [[nodiscard]] static win::DWORD Start(std::function<void()> body,
                                        std::unique_ptr<ThreadHandle>* thread);

  // Joins the thread unless it was joined or detached.
  ~ThreadHandle();
  ThreadHandle(const ThreadHandle&) = delete;
  ThreadHandle& operator=(const ThreadHandle&) = delete;

  // Waits for the thread to end. Joining the calling thread itself is refused
  // (it would never return): false with ERROR_INVALID_PARAMETER.
  [[nodiscard]] bool Join();
  // Lets the thread run on without anyone waiting for it.
  void Detach();
  bool joinable() const { return joinable_; }

 private:
  explicit ThreadHandle(pthread_t id) : id_(id) {}
  pthread_t id_;
  bool joinable_ = true;
};

}  // namespace platform
