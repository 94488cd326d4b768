#include "common/stringtools.h"

#include <gtest/gtest.h>

TEST(StringTools, Numbers) {
  EXPECT_EQ(UnsignedToString(0), L"0");
  EXPECT_EQ(UnsignedToString(4294967295u), L"4294967295");
  EXPECT_EQ(UnsignedToNarrowString(42), "42");
  const struct { const wchar_t* text; std::int32_t value; } cases[] = {
      {L" -12abc", -12}, {L"abc", 0}, {L"", 0}, {L"+7", 7}, {L"\t 41", 41},
      {L"99999999999", 2147483647}, {L"-99999999999", -2147483647 - 1}, {L"-", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(StringToLong(c.text), c.value) << c.text;
}

TEST(StringTools, CodePages) {
  EXPECT_EQ(WideToMultiByte(L""), "");
  EXPECT_EQ(MultiByteToWide(""), L"");
  EXPECT_EQ(WideToMultiByte(L"Gr\u00FC\u00DFe \U0001F600"), "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
  EXPECT_EQ(MultiByteToWide("Gr\xC3\xBC\xC3\x9F" "e"), L"Gr\u00FC\u00DFe");
  EXPECT_EQ(WideToMultiByte(std::wstring(L"ab\0cd", 5)), "ab");
}

TEST(StringTools, Edits) {
  EXPECT_EQ(ToLower(L"\u00C4B"), L"\u00C4b");
  const struct { const wchar_t *text, *pattern, *replacement, *result; } cases[] = {
      {L"aaa", L"a", L"aa", L"aaaaaa"},
      {L"abcabc", L"bc", L"", L"aa"},
      {L"abc", L"", L"x", L"abc"},
      {L"?SN?-?SN?", L"?SN?", L"7", L"7-7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceAllCopy(c.text, c.pattern, c.replacement), c.result) << c.text;
  }
  EXPECT_EQ(RemoveControlCharacters(L"a\tb\r\nc\x1F" L"d "), L"abcd ");
}

TEST(StringTools, Commas) {
  using V = std::vector<std::wstring>;
  EXPECT_EQ(JoinWithCommas({}), L"");
  EXPECT_EQ(JoinWithCommas({L"a", L"", L"b"}), L"a,,b");
  EXPECT_EQ(SplitAtCommas(L"a,,b"), (V{L"a", L"", L"b"}));
  EXPECT_EQ(SplitAtCommas(L""), (V{L""}));
  EXPECT_EQ(SplitAtCommas(L"a,"), (V{L"a", L""}));
}
