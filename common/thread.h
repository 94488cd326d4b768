// Thread: a thread whose body is the subclass's Run.
//
// A thread started from the base-class constructor could call Run before the
// subclass exists, so the thread is created at once (a failure raises
// Exception, source "Thread") but held: it runs Run only after Resume. A
// subclass created without CREATE_SUSPENDED calls Resume as the last step of
// its own constructor. A thread that was never resumed does not run Run at
// all: Join (and so the destructor) ends it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/thread.h"
#include "platform/winerror.h"

class Thread {
 public:
  static constexpr win::DWORD CREATE_SUSPENDED = 4;

  explicit Thread(win::DWORD creation_flags = 0);
  // Joins the thread. A subclass stops its thread (and joins it) in its own
  // destructor if Run uses the subclass's members.
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Lets the held thread run; returns the previous suspend count (1 the first
  // time, 0 after). Raises Exception (source "Thread") when no thread is held.
  win::DWORD Resume();
  // Waits for the thread to end without a time-out; then holds none.
  void Join();
  // Run's result, once the thread has ended.
  win::DWORD ExitCode() const { return exit_code_; }

 protected:
  virtual win::DWORD Run() = 0;

 private:
  void Body();

  std::mutex gate_mutex_;
  std::condition_variable gate_;
  bool resumed_ = false;
  bool cancelled_ = false;
  win::DWORD exit_code_ = 0;
  std::unique_ptr<platform::ThreadHandle> thread_;
};
