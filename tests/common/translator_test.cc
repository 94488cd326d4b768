#include <gtest/gtest.h>

#include <thread>

#include "common/exception.h"

namespace {

volatile int g_zero = 0;
int* volatile g_null = nullptr;

std::wstring FaultText(void (*fault)()) {
  try {
    fault();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Code(), 0u);
    EXPECT_FALSE(e.IsQuiet());
    return e.Message();
  }
  return L"(no exception)";
}

TEST(Translator, FaultsBecomeExceptions) {
  std::thread([] {
    InstallStructuredExceptionTranslator();
    EXPECT_EQ(FaultText([] { g_zero = 10 / g_zero; }),
              L"Structured exception: The thread attempts to divide an integer value by an "
              L"integer divisor of 0 (zero).");
    EXPECT_EQ(FaultText([] { *g_null = 1; }),
              L"Structured exception: The thread attempts to read from or write to a virtual "
              L"address for which it does not have access.");
    // The handler stays usable after a fault was translated.
    EXPECT_NE(FaultText([] { g_zero = 1 / g_zero; }), L"(no exception)");
  }).join();
}

TEST(Translator, UnknownCode) {
  try {
    TranslateStructuredException(0x12345678u);
    ADD_FAILURE() << "the translator returned";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), L"Unknown structured exception");
  }
}

TEST(TranslatorDeathTest, ThreadsWithoutItStillCrash) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([] {
                 InstallStructuredExceptionTranslator();
               }).join();
               g_zero = 5 / g_zero,
               "");
}

}  // namespace
