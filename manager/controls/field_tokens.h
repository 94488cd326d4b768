// The job field tokens the field menu offers, with their menu ids 1 to 26.
// What each token expands to when a job runs is the field expansion's
// business (common/mangle.h); the menu only offers the texts.
#pragma once

#include <array>
#include <string>

struct FieldToken {
  int id;
  const wchar_t* token;        // "?ID?"
  const wchar_t* description;  // "Job Identifier"
};

inline constexpr int kFieldTokenCount = 26;

// In menu order; the id of entry i is i + 1.
const std::array<FieldToken, kFieldTokenCount>& FieldTokens();

// The menu label: description + " (" + token + ")".
std::wstring FieldMenuLabel(const FieldToken& field);

// The token a label names: the 4 characters after its first "("; empty when
// the label has none.
std::wstring TokenFromMenuLabel(const std::wstring& label);
