/*
 * Holds one process-wide stop flag and cut flag. It also holds the interrupt callbacks that live
 * Interruptible guards register under the mutex by rising id and remove when they are destroyed.
 */
#include "common/jobstop.h"

JobStop& JobStop::Instance() {
  static JobStop instance;
  return instance;
}

void JobStop::Request() {
  std::lock_guard<std::mutex> lock(mutex_);
  requested_ = true;
  for (auto& [id, interrupt] : work_) {
    // The job counts as cut only when some registered work was interrupted.
    cut_ = true;
    interrupt();
  }
}

void JobStop::Reset() {
  requested_ = false;
  cut_ = false;
}

JobStop::Interruptible::Interruptible(std::function<void()> interrupt) {
  JobStop& stop = Instance();
  std::lock_guard<std::mutex> lock(stop.mutex_);
  id_ = ++stop.next_id_;
  if (stop.requested_) {
    stop.cut_ = true;
    interrupt();
  }
  stop.work_.emplace(id_, std::move(interrupt));
}

JobStop::Interruptible::~Interruptible() {
  JobStop& stop = Instance();
  std::lock_guard<std::mutex> lock(stop.mutex_);
  stop.work_.erase(id_);
}
