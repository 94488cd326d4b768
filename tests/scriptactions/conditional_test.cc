// The Conditional action: true runs the wrapped action, false logs the
// escaped condition, numbers and texts convert as automation does.
#include <gtest/gtest.h>

#include "common/actions/conditional.h"
#include "common/actions/writefileout.h"
#include "common/exception.h"
#include "platform/text.h"
#include "tests/scriptactions/script_fixture.h"

namespace {

using kttest::ProbeAction;

class ConditionalTest : public kttest::ScriptJobTest {
 protected:
  // Runs a Conditional with the expression around a probe; the probe's runs.
  int RunWith(const std::wstring& expression, bool is_last = false) {
    // A fresh probe per call keeps the run counts and is_last records of earlier calls, such as
    // those of the loop in ResultsConvertAsAutomationDoes, from adding up.
    probe_ = std::make_shared<ProbeAction>("wrapped");
    Conditional conditional;
    conditional.SetExpression(expression);
    conditional.SetAction(probe_);
    // The is_last flag given here is passed on to the wrapped action, which
    // TrueRunsTheActionWithItsIsLastAndLogsNothing checks through the probe's record.
    conditional.Run(job(), is_last);
    return probe_->runs();
  }

  // Holds the probe of the latest RunWith call. Because it is assigned before Run, it is still set
  // when Run throws, so the error tests can check that it never ran.
  std::shared_ptr<ProbeAction> probe_;
};

TEST_F(ConditionalTest, TrueRunsTheActionWithItsIsLastAndLogsNothing) {
  EXPECT_EQ(RunWith(L"1 = 1", true), 1);
  EXPECT_EQ(probe_->is_last, std::vector<bool>{true});
  EXPECT_TRUE(LogTexts().empty());
}

TEST_F(ConditionalTest, FalseLogsTheConditionAndSkips) {
  EXPECT_EQ(RunWith(L"1 = 2"), 0);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Condition (1 = 2) is false, action skipped."});
}

TEST_F(ConditionalTest, LoggedConditionEscapesAmpersandThenLessThan) {
  // In VBScript & binds tighter than <, so this compares "b" with "ac" and is false. The expected
  // text has &lt; and not &amp;lt;, so the entity made for < must not be escaped again as an
  // ampersand.
  EXPECT_EQ(RunWith(L"\"b\" < \"a\" & \"c\""), 0);
  EXPECT_EQ(LogTexts(),
            std::vector<std::string>{"Condition (\"b\" &lt; \"a\" &amp; \"c\") is false, action skipped."});
}

// Each expression's value decides one run or none. TotalPages is false but TotalPages + 3 is true,
// so nonzero numbers count as true, and 0.5 shows a fraction is not cut to zero. Texts "True" and
// "-1" are true and "false" is false, ignoring case. PrinterName starts empty, so comparing it
// with "" is true, while Empty is false.
TEST_F(ConditionalTest, ResultsConvertAsAutomationDoes) {
  struct Case {
    const wchar_t* expression;
    int runs;
  } cases[] = {
      {L"TotalPages", 0},      {L"TotalPages + 3", 1}, {L"0.5", 1},
      {L"\"True\"", 1},        {L"\"false\"", 0},      {L"\"-1\"", 1},
      {L"PrinterName = \"\"", 1}, {L"Empty", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(RunWith(c.expression), c.runs) << platform::ToUtf8(c.expression);
}

TEST_F(ConditionalTest, NoBooleanFails) {
  // A text that is neither a number nor True/False fails the conversion, and so does Null.
  for (const wchar_t* expression : {L"\"abc\"", L"Null"}) {
    try {
      RunWith(expression);
      ADD_FAILURE() << "no exception for " << platform::ToUtf8(expression);
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), L"Expression is not a boolean value (conditional-45)");
    }
    // Still zero because probe_ was replaced before Run threw.
    EXPECT_EQ(probe_->runs(), 0);
  }
}

TEST_F(ConditionalTest, ExpressionErrorsAreTheHostsAndTheActionDoesNotRun) {
  try {
    RunWith(L"1 = ");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    // The host reports the syntax error just past the end of the four-character text "1 = ".
    EXPECT_EQ(e.Message(), L"Error at line 1 column 5");
  }
  EXPECT_EQ(probe_->runs(), 0);
}

TEST_F(ConditionalTest, WithoutActionItIsAnEmptyConditional) {
  Conditional conditional;
  // This statement would raise if it were evaluated. No throw and no log below show that a
  // Conditional without an action never evaluates its expression.
  conditional.SetExpression(L"Err.Raise 5");
  EXPECT_EQ(conditional.GetName(), L"Conditional");
  EXPECT_EQ(conditional.GetSummary(), L"");
  EXPECT_EQ(conditional.GetDescription(), L"");
  EXPECT_FALSE(conditional.IsAvailable());
  EXPECT_NO_THROW(conditional.Run(job(), false));
  EXPECT_TRUE(LogTexts().empty());
}

TEST_F(ConditionalTest, DescribesItselfByTheWrappedAction) {
  auto probe = std::make_shared<ProbeAction>("target");
  // The wrapped action's availability carries over: IsAvailable is false here even though an
  // action is set.
  probe->available = false;
  Conditional conditional;
  conditional.SetExpression(L"Copies > 1");
  conditional.SetAction(probe);
  EXPECT_EQ(conditional.GetName(), L"Probe");
  // The summary is the wrapped action's summary, then a newline, three spaces, "If" and the
  // expression.
  EXPECT_EQ(conditional.GetSummary(), L"target\n   If Copies > 1");
  EXPECT_EQ(conditional.GetDescription(), L"Probe");
  EXPECT_FALSE(conditional.IsAvailable());
}

TEST_F(ConditionalTest, PersistenceKeepsTheWrappedActionInEitherOrder) {
  auto write = std::make_shared<WriteFileOut>();
  Conditional conditional;
  conditional.SetExpression(L"a < b & c");
  conditional.SetAction(write);
  const std::string xml = Written(conditional);
  // When written, the expression comes before the wrapped action, and its < and & are escaped.
  EXPECT_LT(xml.find("<Expression>"), xml.find("<WriteFileOut>"));
  EXPECT_NE(xml.find("a &lt; b &amp; c"), std::string::npos);

  for (const std::string& text :
       {xml, std::string("<Conditional><WriteFileOut><Path>/x</Path></WriteFileOut>"
                         "<Expression>1 = 1</Expression></Conditional>")}) {
    Actions read = ReadActions(text);
    ASSERT_EQ(read.size(), 1u);
    auto* copy = dynamic_cast<Conditional*>(read.children()[0].get());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->Action(), nullptr) << text;
    EXPECT_NE(dynamic_cast<WriteFileOut*>(copy->Action().get()), nullptr);
  }
  // A Conditional read without a wrapped action keeps its expression and has a null Action.
  Actions empty = ReadActions("<Conditional><Expression>1 = 1</Expression></Conditional>");
  auto* bare = dynamic_cast<Conditional*>(empty.children()[0].get());
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->Expression(), L"1 = 1");
  EXPECT_EQ(bare->Action(), nullptr);
}

}  // namespace
