// The checks of the Accumulate editor's OK, in the order the editor runs
// them; the first that fails gives the text the editor shows.
#pragma once

#include <cstddef>
#include <string>

namespace manager {

// What the checks look at: the check boxes and the texts exactly as typed.
struct AccumulateFields {
  bool timeout_on = false;
  std::wstring timeout_text;
  bool size_on = false;
  std::wstring size_text;
  bool search_on = false;
  std::wstring search_text;
  std::size_t action_count = 0;
};

// A trigger number: an optional "+" or "-", then one or more digits and
// nothing else (no blanks), with a value from 1 to 2147483647.
bool IsTriggerNumber(const std::wstring& text);

// The text of the first check that fails; empty when all pass. A trigger
// that is off is not checked; one blank is a trigger text.
std::wstring FirstAccumulateRefusal(const AccumulateFields& fields);

}  // namespace manager
