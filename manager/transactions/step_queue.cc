#include "manager/transactions/step_queue.h"

#include "common/exception.h"

void StepQueue::Execute(std::shared_ptr<Step> step) {
  step->Do();
  steps_.push_back(std::move(step));
}

void StepQueue::Commit() {
  while (!steps_.empty()) steps_.pop_back();
}

std::vector<std::wstring> StepQueue::Rollback() {
  std::vector<std::wstring> failures;
  while (!steps_.empty()) {
    // Popped first, so a failed Undo is never tried again.
    std::shared_ptr<Step> step = std::move(steps_.back());
    steps_.pop_back();
    try {
      step->Undo();
    } catch (const Exception& e) {
      failures.push_back(e.Message());
    } catch (...) {
      failures.push_back(L"Unknown error undoing a step");
    }
  }
  return failures;
}
