// How a manager command catches what it reports.
//
// Every command handler reports its own failures (a message box, or the
// log's warning box), each in its own way, so no exception reaches the event
// loop; FailureOf is the one place that turns what a command threw into the
// text it reports.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace manager {

// Runs `command`. Nothing when it returned; otherwise the message of the
// Exception it threw, or `unknown` for anything else it threw.
std::optional<std::wstring> FailureOf(const std::function<void()>& command,
                                      const std::wstring& unknown);

}  // namespace manager
