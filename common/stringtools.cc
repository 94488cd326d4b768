#include "common/stringtools.h"

#include <climits>
#include <cwctype>

#include "platform/text.h"

std::wstring UnsignedToString(std::uint32_t value) { return std::to_wstring(value); }

std::string UnsignedToNarrowString(std::uint32_t value) { return std::to_string(value); }

namespace {

// The magnitude of a decimal text as the wide-text-to-number conversions
// read it: leading white space, an optional sign, then digits up to the
// first other character. The magnitude stops growing at limit, which is
// enough to tell that it is out of range.
long long ReadDecimal(const std::wstring& text, long long limit, bool* negative) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
  *negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
    *negative = text[i] == L'-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    if (value > limit) value = limit;
  }
  return value;
}

}  // namespace

std::int32_t StringToLong(const std::wstring& text) {
  bool negative = false;
  long long value = ReadDecimal(text, static_cast<long long>(INT_MAX) + 1, &negative);
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<std::int32_t>(value);
}

std::uint32_t StringToUnsignedLong(const std::wstring& text) {
  bool negative = false;
  const long long value = ReadDecimal(text, static_cast<long long>(UINT32_MAX) + 1, &negative);
  if (value > UINT32_MAX) return UINT32_MAX;
  const auto magnitude = static_cast<std::uint32_t>(value);
  return negative ? 0u - magnitude : magnitude;
}

std::string WideToMultiByte(const std::wstring& text, unsigned /*code_page*/) {
  return platform::ToUtf8(std::wstring_view(text.c_str()));
}

std::wstring MultiByteToWide(const std::string& text) {
  return platform::FromUtf8(std::string_view(text.c_str()));
}

std::wstring ToLower(const std::wstring& text) {
  std::wstring out = text;
  for (wchar_t& c : out) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return out;
}

void ReplaceAll(std::wstring& text, const std::wstring& pattern, const std::wstring& replacement) {
  if (pattern.empty()) return;
  std::size_t pos = 0;
  while ((pos = text.find(pattern, pos)) != std::wstring::npos) {
    text.replace(pos, pattern.size(), replacement);
    pos += replacement.size();
  }
}

std::wstring ReplaceAllCopy(std::wstring text, const std::wstring& pattern,
                            const std::wstring& replacement) {
  ReplaceAll(text, pattern, replacement);
  return text;
}

std::wstring RemoveControlCharacters(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    if (static_cast<std::uint32_t>(c) >= 32) out += c;
  }
  return out;
}

std::wstring JoinWithCommas(const std::vector<std::wstring>& items) {
  std::wstring out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += L',';
    out += items[i];
  }
  return out;
}

std::vector<std::wstring> SplitAtCommas(const std::wstring& text) {
  std::vector<std::wstring> pieces;
  std::size_t start = 0;
  for (std::size_t comma; (comma = text.find(L',', start)) != std::wstring::npos; start = comma + 1) {
    pieces.push_back(text.substr(start, comma - start));
  }
  pieces.push_back(text.substr(start));
  return pieces;
}
