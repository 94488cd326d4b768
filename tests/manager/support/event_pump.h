// Lets the GUI thread's events run inside a test: queued events (for example
// lines the log reader queued from its thread), timers and paints.
#pragma once

#include <chrono>
#include <functional>

namespace kttest {

// Runs every event that is waiting, once.
void PumpEvents();

// Runs events until `done` answers true or `limit` has passed; answers
// `done`'s last value. The limit is generous on purpose: tests under load
// must not fail by time, only a hang fails them.
bool PumpEventsUntil(const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(30));

// Runs events for the given time (to see that something does NOT happen).
void PumpEventsFor(std::chrono::milliseconds duration);

}  // namespace kttest
