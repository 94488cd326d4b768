/*
 * Checks SplitCommandLine against a table of lines and the arguments each must give, covering
 * quotes, runs of backslashes before quotes, empty quoted arguments, unterminated quotes and a
 * trailing backslash.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
  const wchar_t* line;
  std::vector<std::wstring> args;
};

TEST(SplitCommandLineTest, FollowsTheRunTimeRules) {
  // Backslashes count only before a quote. For example, a\\\"b gives a\"b: two backslashes make
  // one, and the third escapes the quote. a\\\b keeps all three backslashes.
  const SplitCase cases[] = {
      {L"", {}},
      {L"   \t ", {}},
      {L"\"?PF?\"", {L"?PF?"}},
      {L"a b\tc", {L"a", L"b", L"c"}},
      {L"\"a b c\" d e", {L"a b c", L"d", L"e"}},
      {L"\"ab\\\"c\" \"\\\\\" d", {L"ab\"c", L"\\", L"d"}},
      {L"a\\\\\\b d\"e f\"g h", {L"a\\\\\\b", L"de fg", L"h"}},
      {L"a\\\\\\\"b c d", {L"a\\\"b", L"c", L"d"}},
      {L"a\\\\\\\\\"b c\" d e", {L"a\\\\b c", L"d", L"e"}},
      {L"a\"b\"\" c d", {L"ab\"", L"c", L"d"}},
      {L"a \"\" b", {L"a", L"", L"b"}},
      {L"C:\\Program Files\\x", {L"C:\\Program", L"Files\\x"}},
      {L"\"unterminated part", {L"unterminated part"}},
      {L"trailing\\", {L"trailing\\"}},
      {L"-o \"?DN?.txt\" --flag", {L"-o", L"?DN?.txt", L"--flag"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << "line: " << std::wstring(c.line).size();
  }
}

}  // namespace
