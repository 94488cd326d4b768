#include "platform/uncaught.h"

#include <cstdio>
#include <exception>

namespace platform {

int ReportUncaughtException(const char* program) noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unknown exception\n", program);
  }
  return 1;
}

}  // namespace platform
