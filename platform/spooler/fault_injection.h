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
// kEndSentJob, kRemoveSentData: the despooler's process is killed (SIGKILL,
// as by an operator or the kernel), whatever error is armed: once a job has
// gone out to its port, before its end is recorded; and once its end is
// committed, before its data is removed.
enum class Operation {
  kAddPrinter,
  kSetPrinter,
  kAddPortEx,
  kDeletePort,
  kServeRequest,
  kNextInstance,
  kEndSentJob,
  kRemoveSentData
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
// For the despooler's steps: the process is killed here when the step is
// armed. Counts the step.
void KillIfInjected(Operation operation);

// ktspoold runs in a process of its own: a test arms its death at a step
// through its environment, KESTRUNE_SPOOLER_KILL_AT = "job-end" (kEndSentJob)
// or "data-removal" (kRemoveSentData), for the first such step. ktspoold
// calls this at its start; anything else in the variable arms nothing.
void ArmFromEnvironment();

}  // namespace platform::spooler
