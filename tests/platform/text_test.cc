#include "platform/text.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Text, Utf8RoundTripAndInvalidInput) {
  const std::wstring text = L"a\u00E9\u4E2D\U0001F600";
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  EXPECT_EQ(FromUtf8("a\xFF" "b"), L"a\uFFFD" L"b");
  EXPECT_EQ(FromUtf8("\xE4\xB8"), L"\uFFFD");  // cut short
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
