#include "common/exception.h"

#include <gtest/gtest.h>

TEST(Exception, MessageForms) {
  const struct { Exception e; const wchar_t* message; std::uint32_t code; } cases[] = {
      {Exception(L"plain"), L"plain", 0},
      {Exception(L"text", 12, L"c:\\src\\common\\files"), L"text (files-12)", 0},
      {Exception(L"text", 12, L"files"), L"text (files-12)", 0},
      {Exception(L"text", 3, nullptr), L"text (-3)", 0},
      {Exception(2u, 40, L"file"),
       L"code:2 The system cannot find the file specified. (file - 40)", 2},
      {Exception(123456u, 7, L"registry"), L"code: 123456 (registry - 7)", 123456},
      {Exception(0x80004005u, 9, L"x"), L"code:2147500037 Unspecified error (x - 9)", 0x80004005u},
      // An HRESULT that wraps a system error number says what the number says.
      {Exception(0x800703F3u, 110, L"service"),
       L"code:2147943411 The configuration registry key could not be opened. (service - 110)",
       0x800703F3u},
      {Exception(0x80070002u, 1, L"x"),
       L"code:2147942402 The system cannot find the file specified. (x - 1)", 0x80070002u},
      // Only that facility: the same low word elsewhere is no system error.
      {Exception(0x800803F3u, 2, L"x"), L"code: 2148008947 (x - 2)", 0x800803F3u},
      {Exception(0x8007FFFFu, 3, L"x"), L"code: 2148007935 (x - 3)", 0x8007FFFFu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.Message(), c.message);
    EXPECT_EQ(c.e.Code(), c.code);
    EXPECT_FALSE(c.e.IsQuiet());
  }
}

TEST(Exception, QuietIsCaughtAsException) {
  try {
    throw QuietException();
  } catch (const Exception& e) {
    EXPECT_TRUE(e.IsQuiet());
    EXPECT_EQ(e.Code(), 999u);
    EXPECT_EQ(e.Message(), L"Quiet exception");
    const Exception copy = e;
    EXPECT_TRUE(copy.IsQuiet());
  }
}

TEST(Exception, SystemErrorText) {
  EXPECT_EQ(SystemErrorText(5), L"Access is denied.");
  EXPECT_EQ(SystemErrorText(123456), L"Error: 123456");
  EXPECT_EQ(SystemErrorText(0x80070005u), L"Access is denied.");
}
