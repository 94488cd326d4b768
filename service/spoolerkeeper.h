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
// started and that ends within a second is started again when that second
// is over, and one that cannot be started is tried again every second, with
// one error line until it runs: one that cannot run costs the machine a
// start a second, not a loop of starts.
#pragma once

#include <chrono>
#include <thread>

#include "common/event.h"
#include "platform/process_watch.h"

class SpoolerKeeper {
 public:
  // Returns once a ktspoold serves the root, or none could be started.
  SpoolerKeeper();
  // Stops watching; the ktspoold serving the root stays.
  ~SpoolerKeeper();
  SpoolerKeeper(const SpoolerKeeper&) = delete;
  SpoolerKeeper& operator=(const SpoolerKeeper&) = delete;

 private:
  void Keep();
  // Waits for the process's end; false when the keeper is to end first.
  bool WaitForEnd(platform::ProcessWatch& serving);
  // Waits for the time; true when the keeper is to end meanwhile.
  bool QuitWithin(std::chrono::steady_clock::duration time);

  Event quit_{true};
  std::thread thread_;
};
