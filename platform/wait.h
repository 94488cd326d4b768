// Waiting for any of several objects, with a time-out.
//
// Everything the system waits on together (events, folder watchers, pipe
// instances) is a Waitable: a descriptor that poll() can watch, plus a claim
// that tells, without blocking, whether the object is signalled now and, for
// objects that reset themselves when a wait is satisfied, consumes that
// signal. WaitForAny polls all descriptors at once and answers in index
// order, so when several objects are signalled the lowest index wins and only
// that object's signal is consumed.
#pragma once

#include <cstdint>
#include <span>

#include "platform/winerror.h"

namespace platform {

// The Windows wait results.
inline constexpr win::DWORD kInfinite = 0xFFFFFFFF;
inline constexpr win::DWORD WAIT_OBJECT_0 = 0;
inline constexpr win::DWORD WAIT_ABANDONED = 0x80;
inline constexpr win::DWORD WAIT_TIMEOUT = 258;
inline constexpr win::DWORD WAIT_FAILED = 0xFFFFFFFF;

class Waitable {
 public:
  // The descriptor poll() watches for POLLIN; a change of the object's state
  // makes it readable (it may also be readable without a claim succeeding).
  virtual int WaitDescriptor() const = 0;
  // True when the object is signalled now; a self-resetting object is reset
  // by a true answer. Never blocks.
  virtual bool TryClaim() = 0;

 protected:
  ~Waitable() = default;
};

// Waits until one of the objects is signalled or the time-out (milliseconds,
// kInfinite for none) has passed. Returns WAIT_OBJECT_0 + index of the lowest
// signalled object, WAIT_TIMEOUT, or WAIT_FAILED with the last error set (an
// empty list or a null entry gives ERROR_INVALID_PARAMETER).
[[nodiscard]] win::DWORD WaitForAny(std::span<Waitable* const> objects, win::DWORD timeout_ms);

// Sleeps for the given milliseconds.
void SleepMs(win::DWORD ms);

}  // namespace platform
