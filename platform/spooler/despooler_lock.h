// The despooler's lock: which process despools a root, asked by anyone.
//
// One despooler at most serves a root. It holds the lock file
// DespoolerLockPath() (run/spooler.lock) by two locks, with its process id
// written in the file between them:
//   1. flock, exclusive: whoever takes it despools the root. ktspoolds of
//      earlier versions take and test only this lock, and a ktspoold
//      outlives the service across an upgrade: so an older one still running
//      keeps a newer one from despooling the same jobs, and the other way
//      round;
//   2. the process id;
//   3. an open-file-description lock (OFD, write), which says it runs.
// A look takes neither lock, so a despooler that starts never finds its
// lock taken by somebody who only looked: it tests the OFD lock
// (F_OFD_GETLK) and, when that is free, finds a flock in the kernel's list
// of locks (/proc/locks). flock and OFD locks do not see each other; either
// counts as running, so an older ktspoold is seen too.
//
// The process id in the file names the holder whenever the OFD lock is held
// (it was written first). Before that, in the instant between a new
// holder's flock and its write, the file still names the previous holder,
// which has ended, and whose process id may already be another process's.
// A watch of the despooler is kept only when it cannot be such a stranger.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>

#include "platform/file.h"
#include "platform/process_watch.h"

namespace platform::spooler {

// The current root's lock, held by this process while it despools.
class DespoolerLock {
 public:
  DespoolerLock();
  // Lets go of the lock, when held.
  ~DespoolerLock();
  DespoolerLock(const DespoolerLock&) = delete;
  DespoolerLock& operator=(const DespoolerLock&) = delete;

  // Takes both locks for this process, naming it in the file between the
  // two; false, holding nothing, when another despooler holds the root or
  // the file cannot be opened.
  [[nodiscard]] bool Take();
  // Lets go of both: the OFD lock first, so a look never finds the root
  // without a despooler while this one still holds its flock.
  void Release();

 private:
  FileHandle file_;
  bool held_ = false;
};

// Whether a despooler holds the current root, by either lock. Takes nothing.
bool DespoolerRunning();

// The process id the lock file names; 0 when it names none.
pid_t DespoolerNamed();

// The despooler that serves the current root now, watched for its end; null
// when none does. Whoever must keep the spooler serving (the print service)
// waits on it and starts ktspoold again once it is signalled. The watch is
// opened on the process the lock file names and kept only when that process,
// still alive, holds the lock afterwards: by the OFD lock with the file still
// naming it, or by a flock the kernel lists as its own. `opened`, when
// given, runs between the two (tests change the holder there).
std::unique_ptr<ProcessWatch> WatchDespooler(const std::function<void()>& opened = nullptr);

}  // namespace platform::spooler
