// The start-up's checks with fake seams: who may run the manager and the
// service check in every state.
#include "manager/app/startup_checks.h"

#include <gtest/gtest.h>

#include "common/exception.h"
#include "tests/manager/support/fakes.h"

namespace {

using manager::Answer;
using manager::ServiceState;

struct ServiceCase {
  const char* name;
  // Each query to the fake service pops the next state in this list.
  std::vector<ServiceState> states;  // what successive queries answer
  std::optional<Answer> answer;      // to the start question, when asked
  std::wstring start_error;          // Start throws this
  // Expected:
  std::vector<std::wstring> boxes;
  bool started;
  // This is the number of 100 ms sleeps counted while polling a pending start.
  int pauses;        // 100 ms pauses while start pending
  std::wstring error;  // CheckService throws an Exception containing this
};

// Makes gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const ServiceCase& c, std::ostream* os) { *os << c.name; }

class ServiceCheckTest : public kttest::SeamsTest,
                         public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(ServiceCheckTest, AsksAndStartsAsTheStateSays) {
  const ServiceCase& c = GetParam();
  auto& service = seams_.service_control;
  service.QueueStates(c.states);
  service.start_error = c.start_error;
  if (c.answer) seams_.prompts.QueueAnswer(*c.answer);

  std::wstring error;
  try {
    // All outside effects go through seams_, which gives the prompts, the service control and the
    // sleeper.
    manager::CheckService(nullptr);
  } catch (const Exception& e) {
    error = e.Message();
  }
  EXPECT_EQ(seams_.prompts.MessageTexts(), c.boxes);
  // started is true when Start was called, even if it then threw.
  EXPECT_EQ(!service.started.empty(), c.started);
  EXPECT_EQ(static_cast<int>(seams_.sleeper.sleeps.size()), c.pauses);
  for (auto pause : seams_.sleeper.sleeps) EXPECT_EQ(pause, std::chrono::milliseconds(100));
  if (c.error.empty()) {
    EXPECT_EQ(error, L"");
  } else {
    EXPECT_NE(error.find(c.error), std::wstring::npos) << c.name;
  }
  for (const auto& box : seams_.prompts.messages) {
    if (box.text == manager::kStartQuestionText) {
      EXPECT_EQ(box.caption, L"Kestrune Error");
      EXPECT_EQ(box.buttons, manager::Buttons::kYesNo);
    }
    if (box.text == manager::kStartedText) {
      EXPECT_EQ(box.caption, L"Kestrune");
    }
  }
}

// Gives n start-pending states followed by one final state; Pending(3, kRunning) has 4 entries and
// costs 3 pauses.
std::vector<ServiceState> Pending(int n, ServiceState then) {
  std::vector<ServiceState> states(static_cast<std::size_t>(n), ServiceState::kStartPending);
  states.push_back(then);
  return states;
}

const std::wstring kQuestion = manager::kStartQuestionText;
const std::wstring kStarted = manager::kStartedText;

// StillPendingAfter100Polls queues 200 pending states, yet only 100 pauses happen and no question
// or error follows. StartRefused calls Start, which throws, so the started message never shows and
// the error text comes through.
INSTANTIATE_TEST_SUITE_P(
    States, ServiceCheckTest,
    ::testing::Values(
        ServiceCase{"NotInstalled", {ServiceState::kNotInstalled}, {}, L"", {}, false, 0,
                    L"code:1060"},
        ServiceCase{"StoppedYes", {ServiceState::kStopped}, Answer::kYes, L"",
                    {kQuestion, kStarted}, true, 0, L""},
        ServiceCase{"StoppedNo", {ServiceState::kStopped}, Answer::kNo, L"", {kQuestion},
                    false, 0, L""},
        ServiceCase{"PendingThenRunning", Pending(3, ServiceState::kRunning), {}, L"", {}, false,
                    3, L""},
        ServiceCase{"PendingThenStopped", Pending(5, ServiceState::kStopped), Answer::kNo, L"",
                    {kQuestion}, false, 5, L""},
        ServiceCase{"StillPendingAfter100Polls", Pending(200, ServiceState::kRunning), {}, L"",
                    {}, false, 100, L""},
        ServiceCase{"Running", {ServiceState::kRunning}, {}, L"", {}, false, 0, L""},
        ServiceCase{"OtherState", {ServiceState::kOther}, {}, L"", {}, false, 0, L""},
        ServiceCase{"StartRefused", {ServiceState::kStopped}, Answer::kYes,
                    L"only root can start it", {kQuestion}, true, 0, L"only root can start it"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Administrator, IsRootOrAMemberOfTheAdministratorsGroup) {
  // uid 0 is an administrator even with no groups and no group id. Other users need the group id
  // among their groups, and a missing group id never matches.
  EXPECT_TRUE(manager::IsAdministratorAccount(0, {}, std::nullopt));
  EXPECT_TRUE(manager::IsAdministratorAccount(1000, {100, 107}, 107));
  EXPECT_FALSE(manager::IsAdministratorAccount(1000, {100}, 107));
  EXPECT_FALSE(manager::IsAdministratorAccount(1000, {100}, std::nullopt));
}

}  // namespace
