// A gate that the writers of one SQLite store pass one at a time, across
// processes and threads, woken by each other instead of by a timer.
//
// SQLite admits one writer and sends the others to sleep and retry, for
// 1, 2, 5, 10, 15, 20, 25 ms and longer: a writer that finds the lock taken
// a few times in a row (the despooler while a dozen clients print) sleeps far
// longer than anyone holds the lock, and the queue stops moving while the
// clients keep writing. Writers that pass this gate first wait for each other
// in the kernel: the holder's release wakes the waiters at once, so the
// store's own lock is almost always free when a writer begins. The gate only
// orders writers; SQLite's lock still decides, so a writer that could not
// pass (no gate file, a holder that does not let go within the time-out)
// goes on to the store as it would without the gate.
//
// The gate is a lock file taken with flock through a descriptor of its own
// for every pass, so two threads of one process exclude each other as two
// processes do. Its holder unlocks that descriptor and then closes it;
// waiters watch the file for the close (inotify) and try again. The holder
// unlocks first because the kernel reports a close before it drops the
// closed file's lock: a waiter woken by a bare close could find the gate
// still held. Any process that ends releases what it held. Not reentrant: a
// thread that holds a gate must not wait for the same gate again.
//
// Lanes. Waiters of the ordinary lane race for the gate when it opens, so a
// writer among sixteen gets about one pass in seventeen. A writer that the
// others' work waits for (the despooler: while it waits, no queued job goes
// out) goes in the first lane: while it waits, ordinary writers leave the
// gate to it, so it waits for the holder only. It announces itself
// with a shared open-file-description lock on the lane file beside the gate
// (path + ".first"), held from before its first try until it has passed, and
// ordinary writers test for that lock (F_OFD_GETLK) without taking anything.
// An ordinary writer that has waited its patience stops giving way, so
// first-lane writers that keep coming can delay the others but never starve
// them.
#pragma once

#include <chrono>
#include <string>

#include "platform/file.h"

namespace platform {

enum class GateLane { kOrdinary, kFirst };

// How long an ordinary writer gives way to first-lane writers before it
// races them for the gate as an equal.
inline constexpr std::chrono::milliseconds kLanePatience{100};

class WriterGate {
 public:
  // Passes the gate kept in the file at path (created on first use with the
  // named objects' access), waiting at most timeout for the holder. An
  // ordinary writer gives way to first-lane writers for patience.
  WriterGate(const std::string& path, std::chrono::milliseconds timeout,
             GateLane lane = GateLane::kOrdinary,
             std::chrono::milliseconds patience = kLanePatience);
  // Leaves the gate (when it was passed).
  ~WriterGate();
  WriterGate(const WriterGate&) = delete;
  WriterGate& operator=(const WriterGate&) = delete;

  // Whether the gate is held: false when it could not be passed in time or
  // its file could not be opened.
  bool passed() const { return file_.valid(); }

 private:
  FileHandle file_;
};

}  // namespace platform
