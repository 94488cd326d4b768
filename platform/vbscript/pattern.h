// Regular expressions for RegExp: a compiled pattern, its matches and the
// replacement texts, on PCRE2 with 32-bit code units (a wchar_t here).
//
// PCRE2 keeps its backtracking state on the heap, within a step limit and a
// memory limit. A pattern that backtracks deeply over a long text therefore
// fails with an error the script can catch; a recursive matcher would
// instead exhaust the thread's stack and end the whole process, the service
// with it.
//
// The grammar is the language's (close to ECMAScript's): "\uhhhh" and
// "\xhh" escapes, a back reference to a group that did not take part
// matching the empty text, "$" only at the very end unless Multiline, and CR,
// LF and CR LF as line ends. \w, \d, \s and case folding are ASCII-only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vbs {

// One group of a match: [begin, end) in the subject, or not matched.
struct Group {
  bool matched = false;
  size_t begin = 0;
  size_t end = 0;
};

// Group 0 is the whole match, then the pattern's groups in order.
using MatchGroups = std::vector<Group>;

class Pattern {
 public:
  // Compiles pattern. Raises "Syntax error in regular expression" (5017)
  // when it does not compile.
  Pattern(const std::wstring& pattern, bool ignore_case, bool multiline);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // Whether the pattern matches anywhere in text.
  bool Test(const std::wstring& text) const;

  // The first match, or every match when global, in order. After an empty
  // match the search first tries a non-empty one at the same place, then
  // moves on by one character, as ECMAScript's iteration does; a match may
  // look behind its start at the text before it.
  std::vector<MatchGroups> FindAll(const std::wstring& text, bool global) const;

  // text with the first match (every match when global) replaced by
  // format, in which "$&" is the match, "$`" the text before it, "$'" the
  // text after it, "$n" and "$nn" group n (empty when it did not take part)
  // and "$$" a "$"; any other "$" stays as it is. A result longer than
  // kMaxStringLength raises "Out of string space" (14).
  std::wstring Replace(const std::wstring& text, const std::wstring& format, bool global) const;

  // Matching that exceeds PCRE2's step or memory limits raises 5017 too:
  // the pattern is too complex for the text.

 private:
  // The next match starting at or after start (with anchored_non_empty:
  // a non-empty one starting exactly at start). False when there is none.
  bool Find(const std::wstring& text, size_t start, bool anchored_non_empty, MatchGroups* groups) const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vbs
