// Waiting for a condition that another thread or process brings about.
//
// Tests wait for what they expect, never for a fixed time: a fixed sleep is
// either too short on a loaded machine or wastes time on an idle one.
#pragma once

#include <chrono>
#include <functional>

namespace kttest {

// Polls the condition every few milliseconds until it holds (true) or the
// limit has passed (false). It looks once more after the limit, so a
// condition that came true while the waiter slept is never missed.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace kttest
