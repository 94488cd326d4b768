// Events: objects that are either signalled or not, and wake their waiters.
//
// A named event is a FIFO under the run folder (object_name.h): it is
// signalled while a byte is buffered in it. Every holder keeps the FIFO open
// for reading and writing, so a set never blocks and the buffered byte lives
// exactly as long as someone holds the event, as the state of a Windows event
// lives as long as a handle to it. An unnamed event is an eventfd. Both are
// Waitables (wait.h), so the main loop can wait on events together with
// folder watchers and pipes.
//
// A manual-reset event stays signalled until Reset; an auto-reset event is
// reset by the one wait it satisfies. The reset kind belongs to each holder:
// every user of a name passes the same kind.
#pragma once

#include <memory>
#include <string_view>

#include "platform/wait.h"
#include "platform/winerror.h"

namespace platform {

class EventObject final : public Waitable {
 public:
  // An unnamed event, not signalled.
  [[nodiscard]] static win::DWORD CreateUnnamed(bool manual_reset,
                                                std::unique_ptr<EventObject>* event);
  // Opens the named event, creating it not signalled when it does not exist.
  // ERROR_ACCESS_DENIED for a caller outside the service account and the
  // administrators' group; ERROR_INVALID_HANDLE when the name's file is not
  // an event.
  [[nodiscard]] static win::DWORD OpenNamed(std::wstring_view name, bool manual_reset,
                                            std::unique_ptr<EventObject>* event);

  ~EventObject();
  EventObject(const EventObject&) = delete;
  EventObject& operator=(const EventObject&) = delete;

  // Each returns false with the last error set on failure.
  [[nodiscard]] bool Set();
  [[nodiscard]] bool Reset();
  // Manual reset: set, then reset at once (waiters that are blocked may miss
  // it, as on Windows; the event ends up not signalled). Auto reset: set, so
  // that a stop request reaches a waiter that is just about to wait instead
  // of being lost; the waiter's wait resets it.
  [[nodiscard]] bool Pulse();

  // Waits up to timeout_ms (kInfinite: no limit): WAIT_OBJECT_0, WAIT_TIMEOUT
  // or WAIT_FAILED.
  [[nodiscard]] win::DWORD Wait(win::DWORD timeout_ms);

  bool manual_reset() const { return manual_reset_; }

  int WaitDescriptor() const override { return fd_; }
  bool TryClaim() override;

 private:
  EventObject(int fd, bool manual_reset, bool fifo)
      : fd_(fd), manual_reset_(manual_reset), fifo_(fifo) {}
  bool Signalled() const;
  // Empties the event; true when it was signalled.
  bool Drain();

  int fd_;
  bool manual_reset_;
  bool fifo_;
};

}  // namespace platform
