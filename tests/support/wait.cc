#include "tests/support/wait.h"

#include <algorithm>
#include <thread>

namespace kttest {

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  using namespace std::chrono_literals;
  const auto end = std::chrono::steady_clock::now() + limit;
  // A short first pause sees a quick change soon; longer ones after it keep
  // a condition that is costly to look at (a child process, the spooler's
  // store) from loading a machine other tests share.
  auto pause = 1ms;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, 10ms);
  }
  return condition();
}

}  // namespace kttest
