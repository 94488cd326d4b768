#include "manager/editors/accumulate_checks.h"

#include <cstdint>

namespace manager {

bool IsTriggerNumber(const std::wstring& text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) negative = text[at++] == L'-';
  if (at == text.size()) return false;
  std::uint64_t value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < L'0' || text[at] > L'9') return false;
    // Past the largest value the rest only needs to be digits.
    if (value <= 2147483647u) value = value * 10 + static_cast<std::uint64_t>(text[at] - L'0');
  }
  return !negative && value >= 1 && value <= 2147483647u;
}

std::wstring FirstAccumulateRefusal(const AccumulateFields& fields) {
  if (!fields.timeout_on && !fields.size_on && !fields.search_on) {
    return L"At least one trigger must be enabled.";
  }
  if (fields.timeout_on && !IsTriggerNumber(fields.timeout_text)) {
    return L"The timeout value must be a number larger than 0.";
  }
  if (fields.size_on && !IsTriggerNumber(fields.size_text)) {
    return L"The file size value must be a number larger than 0.";
  }
  if (fields.search_on && fields.search_text.empty()) {
    return L"The trigger text must be at least one character long.";
  }
  if (fields.action_count == 0) return L"You must add at least one action.";
  return std::wstring();
}

}  // namespace manager
