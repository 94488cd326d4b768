// Keeps ktspoold serving the state root while the service runs.
//
// Accounts that do not administer the machine print through ktspoold's
// socket and cannot start it themselves: a ktspoold that ended (killed,
// crashed) would shut them out until an administrator happened to use the
// spooler. So the keeper starts it when it is made, and a thread of its own
// waits for the end of whichever ktspoold serves the root and starts it
// again at once. The thread does not wait for the main loop, which may be
// busy with one job for a long time.
//
// Each start after the first writes a log line. A ktspoold that the keeper
// started and that ends within a pause (a second) is started again when that
// pause is over, and one that cannot be started is tried again after every
// pause, with one error line until it runs: one that cannot run costs the
// machine a start a second, not a loop of starts. A wait for the end that
// fails does not end the keeping: the ktspoold watched may well still run,
// so it is watched again after a pause, with one error line until a wait
// works again.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "common/event.h"
#include "platform/wait.h"

class SpoolerKeeper {
 public:
  // What the keeper does to the spooler. Tests give their own.
  struct Spooler {
    // Makes sure a ktspoold serves the root; true when one does on return.
    std::function<bool()> start;
    // The ktspoold serving the root, to wait on for its end; null when none
    // serves it.
    std::function<std::shared_ptr<platform::Waitable>()> watch;
  };
  // The real spooler's (platform::spooler::StartSpooler, WatchDespooler).
  static Spooler RootSpooler();

  static constexpr std::chrono::milliseconds kPause{1000};

  // Returns once a ktspoold serves the root, or none could be started.
  explicit SpoolerKeeper(Spooler spooler = RootSpooler(), std::chrono::milliseconds pause = kPause);
  // Stops watching; the ktspoold serving the root stays.
  ~SpoolerKeeper();
  SpoolerKeeper(const SpoolerKeeper&) = delete;
  SpoolerKeeper& operator=(const SpoolerKeeper&) = delete;

 private:
  enum class Watched { kEnded, kQuit, kFailed };

  void Keep();
  Watched WaitForEnd(platform::Waitable& serving);
  // Waits for the time; true when the keeper is to end meanwhile.
  bool QuitWithin(std::chrono::steady_clock::duration time);

  const Spooler spooler_;
  const std::chrono::milliseconds pause_;
  Event quit_{true};
  std::thread thread_;
};
