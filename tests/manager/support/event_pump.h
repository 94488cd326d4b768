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

// Runs events until `holds` answers true and goes on answering true for
// `steady`, or until `limit` has passed; answers whether it held that long.
// For what the window manager decides (where a window stands, which window
// is above which, what size GTK gave it): on a loaded machine its answer
// comes late, and a window that looks right at first may still be moved or
// restacked, so a look once, after a fixed pause, races it. A condition
// that stops holding is waited for again, within the limit; one that holds
// at the limit is given its moment.
bool PumpEventsUntilSteady(const std::function<bool()>& holds,
                           std::chrono::milliseconds limit = std::chrono::seconds(10),
                           std::chrono::milliseconds steady = std::chrono::milliseconds(500));

// Runs events for the given time (to see that something does NOT happen).
void PumpEventsFor(std::chrono::milliseconds duration);

}  // namespace kttest
