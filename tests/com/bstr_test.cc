/*
 * Checks the BSTR helpers: a null BSTR and an empty one stay distinct, lengths are counted rather
 * than found at the first NUL, and the Bstr owner copies, moves, adopts and detaches the strings
 * it frees.
 */
#include "platform/com/bstr.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::com;

TEST(Bstr, NullIsNotEmpty) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  Bstr empty(L"");
  ASSERT_NE(empty.Get(), nullptr);
  EXPECT_EQ(empty.Length(), 0u);
  EXPECT_EQ(empty.Get()[0], L'\0');
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(BstrToWString(nullptr), L"");
  bool failed = true;
  // Copying null gives null and counts as no failure, so the flag is cleared.
  EXPECT_EQ(CopyBstr(nullptr, &failed), nullptr);
  EXPECT_FALSE(failed);
}

TEST(Bstr, AllocStringStopsAtFirstNulButLengthKeepsEmbeddedNuls) {
  const wchar_t text[] = {L'a', L'b', L'\0', L'c', L'\0'};
  // SysAllocString measures up to the first NUL, so only a and b are kept.
  Bstr cut = Bstr::Adopt(SysAllocString(text));
  EXPECT_EQ(cut.Length(), 2u);
  EXPECT_EQ(cut.Str(), L"ab");

  // The explicit length 4 keeps the embedded NUL and c.
  Bstr whole = Bstr::Adopt(SysAllocStringLen(text, 4));
  EXPECT_EQ(whole.Length(), 4u);
  EXPECT_EQ(SysStringByteLen(whole.Get()), 4 * sizeof(wchar_t));
  EXPECT_EQ(whole.Str(), std::wstring(text, 4));
  EXPECT_EQ(whole.Get()[4], L'\0') << "always terminated";

  // A copy has the same length, embedded NULs included.
  Bstr copy(whole);
  EXPECT_NE(copy.Get(), whole.Get());
  EXPECT_EQ(copy.Str(), whole.Str());
}

TEST(Bstr, OwnerMovesAndReleases) {
  Bstr a(std::wstring_view(L"h\u00e9llo \U0001F600"));
  EXPECT_EQ(a.Str(), L"h\u00e9llo \U0001F600");
  Bstr b(std::move(a));
  EXPECT_TRUE(a.IsNull());
  // The emoji counts as one wide character, giving seven.
  EXPECT_EQ(b.Length(), 7u);
  *b.Put() = SysAllocString(L"new");
  EXPECT_EQ(b.Str(), L"new");
  BSTR raw = b.Detach();
  EXPECT_TRUE(b.IsNull());
  SysFreeString(raw);
  SysFreeString(nullptr);
}

}  // namespace
