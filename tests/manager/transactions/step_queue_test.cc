#include "manager/transactions/step_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/exception.h"

namespace kttest {
namespace {

// Writes "do N" / "undo N" into a shared journal; fails its Do or its Undo
// when told to.
class JournalStep final : public Step {
 public:
  JournalStep(std::vector<std::string>* journal, int number, bool fail_do = false,
              bool fail_undo = false)
      : journal_(journal), number_(number), fail_do_(fail_do), fail_undo_(fail_undo) {}
  void Do() override {
    journal_->push_back("do " + std::to_string(number_));
    if (fail_do_) throw Exception(L"do failed");
  }
  void Undo() override {
    journal_->push_back("undo " + std::to_string(number_));
    if (fail_undo_) throw Exception(L"undo " + std::to_wstring(number_) + L" failed");
  }

 private:
  std::vector<std::string>* journal_;
  int number_;
  bool fail_do_;
  bool fail_undo_;
};

TEST(StepQueueTest, AFailureAtStepKUndoesTheStepsBeforeItInReverse) {
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    std::vector<std::string> journal;
    StepQueue queue;
    try {
      for (int i = 1; i <= 4; ++i) queue.Execute(std::make_shared<JournalStep>(&journal, i, i == k));
      FAIL();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), L"do failed");
    }
    EXPECT_EQ(queue.size(), static_cast<std::size_t>(k - 1));
    EXPECT_TRUE(queue.Rollback().empty());
    std::vector<std::string> expected;
    for (int i = 1; i <= k; ++i) expected.push_back("do " + std::to_string(i));
    for (int i = k - 1; i >= 1; --i) expected.push_back("undo " + std::to_string(i));
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(queue.size(), 0u);
  }
}

TEST(StepQueueTest, CommitAndDestructionUndoNothingAndAnEmptyRollbackDoesNothing) {
  std::vector<std::string> journal;
  {
    StepQueue queue;
    EXPECT_TRUE(queue.Rollback().empty());
    queue.Execute(std::make_shared<JournalStep>(&journal, 1));
    queue.Execute(std::make_shared<JournalStep>(&journal, 2));
    queue.Commit();
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_TRUE(queue.Rollback().empty());
    queue.Execute(std::make_shared<JournalStep>(&journal, 3));
  }
  EXPECT_EQ(journal, (std::vector<std::string>{"do 1", "do 2", "do 3"}));
}

TEST(StepQueueTest, AFailedUndoDoesNotStopTheRollbackAndEveryFailureIsReturned) {
  std::vector<std::string> journal;
  StepQueue queue;
  queue.Execute(std::make_shared<JournalStep>(&journal, 1, false, true));
  queue.Execute(std::make_shared<JournalStep>(&journal, 2));
  queue.Execute(std::make_shared<JournalStep>(&journal, 3, false, true));
  EXPECT_EQ(queue.Rollback(), (std::vector<std::wstring>{L"undo 3 failed", L"undo 1 failed"}));
  EXPECT_EQ(journal, (std::vector<std::string>{"do 1", "do 2", "do 3", "undo 3", "undo 2", "undo 1"}));
  EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
}  // namespace kttest
