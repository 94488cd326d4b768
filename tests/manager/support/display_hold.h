// A connection to the X display, for the start of wx in a test program.
//
// Under ctest -j8 on a loaded machine a test program now and then could not
// start wx ("wx could not be started on this display.") and failed before
// its test ran, whichever test that was. The harness therefore first waits
// until the display takes a connection, trying again while it turns the
// program away, and keeps that connection until wx holds its own, so the
// server (which resets itself when its last client leaves) cannot reset in
// between. A refusal that was waited out is told on standard error.
#pragma once

#include <chrono>

struct _XDisplay;

namespace kttest {

class DisplayHold {
 public:
  DisplayHold() = default;
  ~DisplayHold();
  DisplayHold(const DisplayHold&) = delete;
  DisplayHold& operator=(const DisplayHold&) = delete;

  // Connects to $DISPLAY, trying again until the server accepts or `limit`
  // has passed (generous: only a display that never comes should fail).
  bool Open(std::chrono::seconds limit);

 private:
  _XDisplay* display_ = nullptr;
};

}  // namespace kttest
