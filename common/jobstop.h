// A stop of the service reaching the job that runs at that moment.
//
// Actions run on the service thread one after another, and the main loop
// looks at its stop event only between jobs. A job whose actions never end
// (a script's endless loop, a program waited for without a time-out) would
// keep the service from stopping, so the stop reaches the job from another
// thread: Request interrupts the script that runs (the engine stops at its
// next statement or loop turn) and ends a wait without a time-out. Such a job
// is cut off: the action lists run none of its remaining actions, and job
// processing keeps its spool and queue files, so it runs again from its start
// at the next start of the service.
//
// Actions that end by themselves are not cut off: they run to their end, as
// the rest of the job does, before the service stops.
//
//   JobStop::Interruptible guard([&] { engine->Interrupt(); });  // work that may never end
//   ... run the work ...
//   if (JobStop::Instance().Cut()) ...                             // it was stopped
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

class JobStop {
 public:
  static JobStop& Instance();

  // Any thread. Interrupts the work that runs now, and the work that starts
  // later, until Reset.
  void Request();
  bool Requested() const { return requested_.load(); }
  // Whether the job that runs was cut off since BeginJob.
  bool Cut() const { return cut_.load(); }
  // A wait that the stop ended cuts its job off.
  void MarkCut() { cut_ = true; }

  // Job processing, before each job.
  void BeginJob() { cut_ = false; }
  // The service body, when it starts: no stop requested.
  void Reset();

  // While it lives, a stop calls interrupt (on the requesting thread, so it
  // must only flag the work) and cuts the job off; a stop requested already
  // does so at once.
  class Interruptible {
   public:
    explicit Interruptible(std::function<void()> interrupt);
    ~Interruptible();
    Interruptible(const Interruptible&) = delete;
    Interruptible& operator=(const Interruptible&) = delete;

   private:
    std::uint64_t id_;
  };

 private:
  JobStop() = default;

  std::mutex mutex_;  // guards work_ and the calls into it
  std::map<std::uint64_t, std::function<void()>> work_;
  std::uint64_t next_id_ = 0;
  std::atomic<bool> requested_{false};
  std::atomic<bool> cut_{false};
};
