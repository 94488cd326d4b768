// Reversible steps of the manager's printer transactions, and the queue that
// runs, keeps and undoes them.
//
// A transaction executes its steps one by one through a StepQueue. A step
// whose Do returned is kept; one whose Do threw is not (a failing Do leaves
// nothing of its own behind). Rollback undoes the kept steps in the reverse
// order of their Do; Commit forgets them; destroying the queue forgets them
// too, keeping what was done.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

// One change that can be taken back.
class Step {
 public:
  virtual ~Step() = default;
  // Makes the change; throws Exception on failure.
  virtual void Do() = 0;
  // Takes back a Do that returned; throws Exception on failure.
  virtual void Undo() = 0;
};

class StepQueue {
 public:
  StepQueue() = default;
  StepQueue(const StepQueue&) = delete;
  StepQueue& operator=(const StepQueue&) = delete;

  // Runs the step's Do and keeps the step when it returns. An exception from
  // Do passes to the caller unchanged and the step is released.
  void Execute(std::shared_ptr<Step> step);

  // Forgets every kept step without undoing it.
  void Commit();

  // Undoes the kept steps, last first, and empties the queue. An Undo that
  // fails does not stop the others: its message is collected and returned,
  // in the order the failures happened (empty when every Undo returned).
  std::vector<std::wstring> Rollback();

  std::size_t size() const { return steps_.size(); }

 private:
  std::deque<std::shared_ptr<Step>> steps_;
};
