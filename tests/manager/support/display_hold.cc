#include "tests/manager/support/display_hold.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kttest {

DisplayHold::~DisplayHold() {
  if (display_) XCloseDisplay(display_);
}

bool DisplayHold::Open(std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int refusals = 0;
  while (!(display_ = XOpenDisplay(nullptr))) {
    if (std::chrono::steady_clock::now() >= end) return false;
    ++refusals;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (refusals > 0) {
    std::fprintf(stderr, "The display %s took a connection after %d refusals.\n",
                 std::getenv("DISPLAY"), refusals);
  }
  return true;
}

}  // namespace kttest
