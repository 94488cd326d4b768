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
}
