// The last handler of a program's main.
//
// An exception that leaves main ends the program with "terminate called
// after throwing ..." and SIGABRT: nothing says what failed, and the exit
// code (134) is not the failure code its callers look for. Each program's
// main ends in a handler that reports what was caught here instead:
//
//   int main(int argc, char** argv) try {
//     ...
//   } catch (...) {
//     return platform::ReportUncaughtException("ktprint");
//   }
#pragma once

namespace platform {

// Only inside a catch handler: writes "<program>: <what was caught>" on
// standard error and returns the exit code 1.
int ReportUncaughtException(const char* program) noexcept;

}  // namespace platform
