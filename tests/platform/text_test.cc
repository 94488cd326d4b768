#include "platform/text.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Text, Utf8RoundTripAndInvalidInput) {
  const std::wstring text = L"a\u00E9\u4E2D\U0001F600";
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  EXPECT_EQ(FromUtf8("a\xFF" "b"), L"a\uFFFD" L"b");
  EXPECT_EQ(FromUtf8("\xE4\xB8"), L"\uFFFD");  // cut short
}

// One character at a time: what it is and how many bytes it takes, or the
// bytes of an ill-formed start.
TEST(Text, DecodesUtf8OneCharacterAtATime) {
  const struct {
    std::string_view bytes;
    std::optional<char32_t> character;
    std::size_t length;
  } cases[] = {
      {"A\xC2\x85", U'A', 1},
      {"\xC2\x85", U'\u0085', 2},
      {"\xE2\x80\xA8x", U'\u2028', 3},
      {"\xF0\x9F\x96\xA8", U'\U0001F5A8', 4},
      {"\x9B[", std::nullopt, 1},           // a continuation byte on its own
      {"\xE2\x80x", std::nullopt, 2},      // cut short before another character
      {"\xC0\x80", std::nullopt, 2},       // overlong
      {"\xED\xA0\x80", std::nullopt, 3},  // a surrogate
      {"\xFF", std::nullopt, 1},
  };
  for (const auto& c : cases) {
    std::size_t length = 0;
    EXPECT_EQ(DecodeUtf8(c.bytes, &length), c.character) << c.length;
    EXPECT_EQ(length, c.length);
  }
}

TEST(Text, Utf16CountsAndPrefixes) {
  const std::wstring text = L"ab\U0001F600c";
  EXPECT_EQ(Utf16Length(text), 5u);
  EXPECT_EQ(ToUtf16(text).size(), 5u);
  EXPECT_EQ(FromUtf16(ToUtf16(text)), text);
  EXPECT_EQ(Utf16Prefix(text, 3), L"ab");  // never half a surrogate pair
  EXPECT_EQ(Utf16Prefix(text, 4), L"ab\U0001F600");
  EXPECT_EQ(FromUtf16LeBytes(ToUtf16LeBytes(text)), text);
  EXPECT_EQ(ToUtf16LeBytes(L"A"), std::string("A\0", 2));
}

TEST(Text, OrdersByUtf16Units) {
  EXPECT_LT(CompareUtf16(L"Zeta", L"alpha"), 0);
  // U+FF5E sorts after a surrogate pair's first unit (0xD83D) in UTF-16.
  EXPECT_GT(CompareUtf16(L"\uFF5E", L"\U0001F600"), 0);
  EXPECT_EQ(CompareUtf16(L"x", L"x"), 0);
  EXPECT_LT(CompareUtf16(L"ab", L"abc"), 0);
  EXPECT_GT(CompareUtf16(L"abc", L"ab"), 0);
  // Two pairs with one high surrogate differ in their low one.
  EXPECT_LT(CompareUtf16(L"\U0001F600", L"\U0001F601"), 0);
  // What is no scalar value is U+FFFD in UTF-16: equal to it, and the
  // comparison goes on past it.
  const std::wstring lone(1, static_cast<wchar_t>(0xD800));
  EXPECT_EQ(CompareUtf16(lone + L"a", L"\uFFFDa"), 0);
  EXPECT_LT(CompareUtf16(lone + L"a", L"\uFFFDb"), 0);
}
