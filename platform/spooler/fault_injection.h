// Injected spooler failures, for tests of the code above the spooler.
//
// A real spooler fails in ways a test root cannot provoke on demand: adding
// a printer is refused with 1796 while the spooler has not yet taken in a
// port that was just added, and any call may fail for reasons of its own. A
// test arms a failure here; the next calls of that operation in this
// process return the error (and leave it as the last error) without changing
// anything. Nothing outside tests arms one, so the checks cost one relaxed
// look at an empty table.
#pragma once

#include "platform/winerror.h"

namespace platform::spooler {

// kServeRequest: ktspoold's serving of a request on its socket throws
// std::bad_alloc, as when memory runs out, whatever error is armed.
// kNextInstance: ktspoold cannot make the instance of its socket that takes
// the next client, as while every instance the process may hold is taken;
// clients wait in the socket's queue until one is made.
enum class Operation {
  kAddPrinter,
  kSetPrinter,
  kAddPortEx,
  kDeletePort,
  kServeRequest,
  kNextInstance
};

// The calls of `operation` after the next `skip` fail with `error`, `times`
// of them; later ones succeed again. Arming an operation again replaces its
// previous arming.
void InjectFailure(Operation operation, win::DWORD error, int times, int skip = 0);
// Disarms every operation.
void ClearInjectedFailures();

// For the spooler's own calls: the error to fail with now, or 0. Counts the
// call.
[[nodiscard]] win::DWORD InjectedFailure(Operation operation);

}  // namespace platform::spooler
