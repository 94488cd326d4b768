// The rules every action list follows: skipping, aborting, error recording,
// isLast, round robin, time-outs; and the flow actions built on them.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "common/actions/actionlist.h"
#include "common/actions/factory.h"
#include "common/sxp/element.h"
#include "common/actions/failover.h"
#include "common/actions/loadbalancing.h"
#include "common/actions/throwexception.h"
#include "common/exception.h"
#include "common/files.h"
#include "common/jobaccess.h"
#include "tests/config/job_fixture.h"

namespace {

using kttest::ProbeAction;
using Trace = std::vector<std::string>;

// Builds a probe that appends to the shared trace and stores the optional hook. The hook receives
// the job and the isLast argument, so tests can set job flags or throw from inside a child.
std::shared_ptr<ProbeAction> Probe(const std::string& name, Trace* trace,
                                   std::function<void(Ijob*, bool)> on_run = nullptr) {
  auto probe = std::make_shared<ProbeAction>(name, trace);
  probe->on_run = std::move(on_run);
  return probe;
}

// Always sets the flag to true. It is shaped to be called from the probe hooks.
void SetFlag(Ijob* job, JobFlagSetter setter) { SetJobFlag(job, setter, true); }

class ActionListTest : public kttest::JobTest {
 protected:
  bool Flag(JobFlagGetter getter) { return JobFlag(job(), getter); }
  // Reads the job's recorded exception text, which the failure tests compare against per case.
  std::wstring Description() { return JobText(job(), &Ijob::get_ExceptionDescription); }
  long Code() { return JobLong(job(), &Ijob::get_ExceptionCode); }

  // Runs a list of the given children on the job n times; returns the trace.
  Trace Jobs(ActionList& list, int n) {
    // Cleared first so that each call returns only the trace of this batch of jobs. Every job is
    // run with isLast false.
    trace_.clear();
    for (int i = 0; i < n; ++i) list.Run(job(), false);
    return trace_;
  }

  Trace trace_;
};

// Flags left set before the run must be cleared when the list starts. The second run, with isLast
// false, shows that the last child is not always told it is last: it is passed the list's own
// isLast.
TEST_F(ActionListTest, StartClearsTheFlowFlagsAndOnlyTheLastChildIsLast) {
  SetJobFlag(job(), &Ijob::put_AbortJob, true);
  SetJobFlag(job(), &Ijob::put_SkipNextAction, true);
  SetJobFlag(job(), &Ijob::put_Exception, true);
  ActionList list;
  auto first = Probe("1", &trace_);
  auto second = Probe("2", &trace_);
  list.children().Add(first);
  list.children().Add(second);
  list.Run(job(), true);
  EXPECT_EQ(trace_, (Trace{"1", "2"}));
  EXPECT_FALSE(Flag(&Ijob::get_Exception));
  EXPECT_EQ(first->is_last, std::vector<bool>{false});
  EXPECT_EQ(second->is_last, std::vector<bool>{true});
  list.Run(job(), false);
  EXPECT_EQ(second->is_last.back(), false);
}

// Worked trace: n1's flag skips n2. n3's flag finds no sibling left, so it skips o1 of the outer
// list. o2 runs and sets the flag again, and nothing is left to consume it.
TEST_F(ActionListTest, SkipNextActionSkipsOneActionAndReachesTheEnclosingList) {
  ActionList outer;
  auto nested = std::make_shared<ActionList>();
  nested->children().Add(Probe("n1", &trace_, [](Ijob* j, bool) { SetFlag(j, &Ijob::put_SkipNextAction); }));
  nested->children().Add(Probe("n2", &trace_));
  nested->children().Add(Probe("n3", &trace_, [](Ijob* j, bool) { SetFlag(j, &Ijob::put_SkipNextAction); }));
  outer.children().Add(nested);
  outer.children().Add(Probe("o1", &trace_));
  outer.children().Add(Probe("o2", &trace_, [](Ijob* j, bool) { SetFlag(j, &Ijob::put_SkipNextAction); }));
  outer.Run(job(), true);
  // n2 skipped inside; n3's flag skips o1 of the enclosing list; o2's flag
  // is still set when the list returns.
  EXPECT_EQ(trace_, (Trace{"n1", "n3", "o2"}));
  EXPECT_TRUE(Flag(&Ijob::get_SkipNextAction));
}

// n1's abort stops n2 in the nested list and also o2 in the outer one, and the flag stays set
// after Run returns.
TEST_F(ActionListTest, AbortJobStopsTheListAndEveryEnclosingList) {
  ActionList outer;
  auto nested = std::make_shared<ActionList>();
  nested->children().Add(Probe("n1", &trace_, [](Ijob* j, bool) { SetFlag(j, &Ijob::put_AbortJob); }));
  nested->children().Add(Probe("n2", &trace_));
  outer.children().Add(Probe("o1", &trace_));
  outer.children().Add(nested);
  outer.children().Add(Probe("o2", &trace_));
  outer.Run(job(), true);
  EXPECT_EQ(trace_, (Trace{"o1", "n1"}));
  EXPECT_TRUE(Flag(&Ijob::get_AbortJob));
}

// Each failure kind is paired with the description and code the job must record and the log prefix
// expected. A quiet exception records code 999 and logs nothing. A foreign exception and a
// ComError both collapse into one generic text with code 0.
TEST_F(ActionListTest, FailuresAreRecordedLoggedAndTheListGoesOn) {
  const struct {
    const char* name;
    std::function<void(Ijob*, bool)> fail;
    std::wstring description;
    long code;
    const char* logged;  // null: nothing
  } cases[] = {
      {"exception", [](Ijob*, bool) { throw Exception(5u, 10, L"here"); },
       Exception(5u, 10, L"here").Message(), 5, "[Error]code:5 "},
      {"text", [](Ijob*, bool) { throw Exception(L"M"); }, L"M", 0, "[Error]M"},
      {"quiet", [](Ijob*, bool) { throw QuietException(); }, L"Quiet exception", 999, nullptr},
      {"foreign", [](Ijob*, bool) { throw std::runtime_error("x"); },
       L"Unknown exception in ActionList::Run", 0, "[Error]Unknown exception in ActionList::Run"},
      {"com", [](Ijob*, bool) { throw ComError(win::E_FAIL); },
       L"Unknown exception in ActionList::Run", 0, "[Error]Unknown exception in ActionList::Run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log accumulates across cases, so each case compares against the count it started with
    // and checks only the line it added.
    const std::size_t lines_before = LogTexts().size();
    ActionList list;
    list.children().Add(Probe("fail", &trace_, c.fail));
    bool exception_seen = false;
    // Sampled while the next child runs, which shows the Exception flag is already set on the job
    // before the list moves on, not only once it finishes.
    list.children().Add(Probe("next", &trace_, [&](Ijob* j, bool) {
      exception_seen = JobFlag(j, &Ijob::get_Exception);
    }));
    trace_.clear();
    list.Run(job(), false);
    EXPECT_EQ(trace_, (Trace{"fail", "next"}));
    EXPECT_TRUE(exception_seen);
    EXPECT_TRUE(Flag(&Ijob::get_Exception));
    EXPECT_EQ(Description(), c.description);
    EXPECT_EQ(Code(), c.code);
    const auto lines = LogTexts();
    if (c.logged == nullptr) {
      EXPECT_EQ(lines.size(), lines_before);
    } else {
      ASSERT_EQ(lines.size(), lines_before + 1);
      EXPECT_EQ(lines.back().rfind(c.logged, 0), 0u) << lines.back();
    }
  }
}

// Worked turn: with three children, four jobs run 1, 2, 0, 1. The value left stored is 1, the
// index of the child run last.
TEST_F(ActionListTest, RoundRobinGroupRunsOneChildPerJob) {
  ActionList list;
  list.SetEnableLoadBalancing(true);
  for (const char* name : {"0", "1", "2"}) list.children().Add(Probe(name, &trace_));
  EXPECT_EQ(Jobs(list, 4), (Trace{"1", "2", "0", "1"}));
  EXPECT_EQ(ReadRegistryDword(list.Uid()), 1u);

  // A child removed under a stored index of 2: the next job wraps to 0.
  WriteRegistryDword(list.Uid(), 2);
  list.children().children().pop_back();
  // The stored value is written directly, so the list must cope with an index that no longer
  // matches its size.
  EXPECT_EQ(Jobs(list, 1), (Trace{"0"}));

  // The chosen child is told the list's own isLast.
  auto only = Probe("only", &trace_);
  ActionList single;
  single.SetEnableLoadBalancing(true);
  single.children().Add(only);
  single.Run(job(), true);
  EXPECT_EQ(only->is_last, std::vector<bool>{true});

  // No children: the value is written as 0 and nothing runs.
  ActionList empty;
  empty.SetEnableLoadBalancing(true);
  // An empty round-robin list runs nothing, but it still writes 0 as its stored value.
  EXPECT_EQ(Jobs(empty, 1), Trace{});
  EXPECT_EQ(ReadRegistryDword(empty.Uid()), 0u);
}

TEST_F(ActionListTest, RoundRobinFailuresLeaveTheList) {
  ActionList list;
  list.SetEnableLoadBalancing(true);
  list.children().Add(Probe("0", &trace_, [](Ijob*, bool) { throw Exception(L"child"); }));
  // Index 0 next: the child's failure is not caught by the list.
  WriteRegistryDword(list.Uid(), 0xFFFFFFFFu);
  // Unlike a failure under a plain list, the chosen child's exception leaves Run instead of being
  // recorded on the job.
  EXPECT_THROW(list.Run(job(), false), Exception);
  // A stored value of another type: a registry error, no child runs.
  WriteRegistryString(list.Uid(), L"text");
  trace_.clear();
  EXPECT_THROW(list.Run(job(), false), Exception);
  EXPECT_TRUE(trace_.empty());
}

TEST_F(ActionListTest, TimeoutsFanOutToTimedChildren) {
  ActionList list;
  EXPECT_EQ(list.GetTimeout(), kNoTimeout);
  auto never = std::make_shared<kttest::TimedProbe>("never", kNoTimeout);
  auto soon = std::make_shared<kttest::TimedProbe>("soon", 700);
  list.children().Add(never);
  list.children().Add(Probe("plain", &trace_));
  list.children().Add(soon);
  // Only soon has a finite time-out, and the list reports 700. The child with kNoTimeout does not
  // win, and the plain probe contributes nothing.
  EXPECT_EQ(list.GetTimeout(), 700u);
  // Both timed children are told, including the one that never times out.
  list.OnTimeout();
  EXPECT_EQ(never->timeouts, 1);
  EXPECT_EQ(soon->timeouts, 1);
}

// The probes are kept in children_ as well as inside balancing_, so a test can switch their
// availability between jobs.
class LoadBalancingTest : public ActionListTest {
 protected:
  LoadBalancing balancing_;
  std::vector<std::shared_ptr<ProbeAction>> children_;

  void SetUp() override {
    for (const char* name : {"0", "1", "2"}) {
      children_.push_back(Probe(name, &trace_));
      balancing_.children().Add(children_.back());
    }
  }
  Trace Jobs(int n) {
    trace_.clear();
    for (int i = 0; i < n; ++i) balancing_.Run(job(), false);
    return trace_;
  }
};

TEST_F(LoadBalancingTest, TurnsOverAvailableChildren) {
  EXPECT_EQ(Jobs(4), (Trace{"1", "2", "0", "1"}));
  EXPECT_EQ(ReadRegistryDword(balancing_.Uid()), 1u);

  // Worked case: with the stored value 0 and child 1 unavailable, the turn passes over 1 to 2, and
  // 2 is stored.
  WriteRegistryDword(balancing_.Uid(), 0);
  children_[1]->available = false;
  EXPECT_EQ(Jobs(1), Trace{"2"});
  EXPECT_EQ(ReadRegistryDword(balancing_.Uid()), 2u);

  // With every child unavailable and the stored value 1, child 2 still runs and 2 is stored. An
  // empty turn does not stop the job.
  for (auto& child : children_) child->available = false;
  WriteRegistryDword(balancing_.Uid(), 1);
  EXPECT_EQ(Jobs(1), Trace{"2"});
  EXPECT_EQ(ReadRegistryDword(balancing_.Uid()), 2u);

  for (auto& child : children_) child->available = true;
  // A stored value of 7, beyond the three children, still leads to child 2 running.
  WriteRegistryDword(balancing_.Uid(), 7);
  EXPECT_EQ(Jobs(1), Trace{"2"});
}

// The empty action throws, and the enclosing list catches it like any child failure, recording its
// text on the job.
TEST_F(LoadBalancingTest, EmptyActionFailsInItsList) {
  ActionList list;
  list.children().Add(std::make_shared<LoadBalancing>());
  list.Run(job(), false);
  EXPECT_TRUE(Flag(&Ijob::get_Exception));
  EXPECT_EQ(Description(), L"No printers in Load Balance action (loadbalancing-146)");
}

// The group's single job runs child 1. The action given the group's UID then picks up the same
// turn and runs 2 instead of restarting.
TEST_F(LoadBalancingTest, ConvertedGroupContinuesTheSameTurn) {
  // A group and the action that replaces it share the UID and so the turn.
  ActionList group;
  group.SetEnableLoadBalancing(true);
  for (const auto& child : children_) group.children().Add(child);
  trace_.clear();
  group.Run(job(), false);
  balancing_.SetUid(group.Uid());
  EXPECT_EQ(Jobs(1), Trace{"2"});
  // The summary joins the children's names with a comma and a space, in list order.
  EXPECT_EQ(balancing_.GetSummary(), L"0, 1, 2");
}

// The unavailable child is passed over without running. The group catches its child's failure
// itself, yet failover still goes on to the next child. So do the quiet exception and the thrown
// int. After "works" succeeds, "never" does not run, and the job ends without the Exception flag.
TEST_F(ActionListTest, FailoverStopsAtTheFirstSuccess) {
  FailOver failover;
  auto missing = Probe("missing", &trace_);
  missing->available = false;
  auto group = std::make_shared<ActionList>();  // fails inside: recorded, not thrown
  group->children().Add(Probe("group-child", &trace_, [](Ijob*, bool) { throw Exception(L"inner"); }));
  auto last = Probe("works", &trace_);
  failover.children().Add(missing);
  failover.children().Add(Probe("fails", &trace_, [](Ijob*, bool) { throw Exception(L"M"); }));
  failover.children().Add(std::make_shared<ThrowException>());
  failover.children().Add(group);
  failover.children().Add(Probe("foreign", &trace_, [](Ijob*, bool) { throw 1; }));
  failover.children().Add(last);
  failover.children().Add(Probe("never", &trace_));
  failover.Run(job(), true);
  EXPECT_EQ(trace_, (Trace{"fails", "group-child", "foreign", "works"}));
  EXPECT_FALSE(Flag(&Ijob::get_Exception));
  // No child is ever told it is the job's last action.
  EXPECT_EQ(last->is_last, std::vector<bool>{false});
  const auto log = LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(), "[Error]Failover action: M"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Throwing debug exception."), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "[Error]Failover action: Quiet exception"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "[Error]inner"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "[Error]Failover action exception "), log.end());
}

// An empty failover and one whose only child is unavailable fail alike, with the same text and
// code 0, and neither runs anything.
TEST_F(ActionListTest, FailoverWithoutAUsableChildFails) {
  FailOver empty;
  auto missing = Probe("missing", &trace_);
  missing->available = false;
  FailOver unavailable;
  unavailable.children().Add(missing);
  for (FailOver* failover : {&empty, &unavailable}) {
    try {
      failover->Run(job(), false);
      FAIL() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), L"All actions unavailable or failed in Failover action.");
      EXPECT_EQ(e.Code(), 0u);
    }
  }
  EXPECT_TRUE(trace_.empty());
}

// The action logs a plain debug line rather than an [Error] line. The job records a quiet
// exception with code 999, and the list continues to the next child.
TEST_F(ActionListTest, ExceptionActionFailsQuietly) {
  ActionList list;
  list.children().Add(std::make_shared<ThrowException>());
  list.children().Add(Probe("next", &trace_));
  const std::size_t lines_before = LogTexts().size();
  list.Run(job(), false);
  EXPECT_EQ(trace_, Trace{"next"});
  EXPECT_TRUE(Flag(&Ijob::get_Exception));
  EXPECT_EQ(Description(), L"Quiet exception");
  EXPECT_EQ(Code(), 999);
  const auto lines = LogTexts();
  ASSERT_EQ(lines.size(), lines_before + 1);
  EXPECT_EQ(lines.back(), "Throwing debug exception.");
}

// Each row gives an element name and the display name expected. A null name means no action is
// built, including near misses in case such as FailOver, and tags such as Distiller that differ
// from the class tag.
TEST(FactoryTest, BuildsActionsByElementName) {
  const struct {
    const char* element;
    const wchar_t* name;  // null: no action
  } cases[] = {
      {"Script", L"Script"},        {"WriteFileOut", L"Write File"},
      {"ActionList", L"Action Group"}, {"RePrint", L"Reprint"},
      {"RunProgram", L"Run Program"}, {"SendMail", L"Send Mail"},
      {"Distill", L"Distiller"},     {"LoadBalancing", L"Load Balancing"},
      {"Conditional", L"Conditional"}, {"ThrowException", L"Exception"},
      {"Accumulate", L"Accumulate"}, {"RunAs", L"Run As User"},
      {"Failover", L"Failover"},     {"FailOver", nullptr},
      {"Distiller", nullptr},        {"Actions", nullptr},
      {"NoSuchAction", nullptr},
  };
  for (const auto& c : cases) {
    const ActionPtr action = CreateAction(SXP::CElement(c.element, {}));
    if (c.name == nullptr) {
      EXPECT_EQ(action, nullptr) << c.element;
    } else {
      ASSERT_NE(action, nullptr) << c.element;
      EXPECT_EQ(action->GetName(), c.name) << c.element;
      // The class tag must round-trip to the exact element name the action was built from.
      EXPECT_STREQ(action->GetClassTag().Name(), c.element);
    }
  }
}

}  // namespace
