// The name of the icon drawn beside each action in the manager's action
// lists. The icons themselves are the manager's (action_pictures.h); the names
// tie an action type to its picture without a window.
#pragma once

#include <string>

#include "common/actions/actionobject.h"

namespace manager {

// The icon of a Conditional that wraps nothing.
inline constexpr const char kNullIconName[] = "nullicon";

// The icon name of the action's type: "accumulate", "actions", "distill",
// "failover", "loadbalance", "reprint", "user", "runprogram", "script",
// "sendmail", "writefile". An Exception action shares "loadbalance" with
// Load Balancing. A Conditional has no icon of its own: it shows the wrapped
// action's, and kNullIconName when it wraps nothing. A type this table does
// not know also gets kNullIconName.
std::string ActionIconName(const IActionObject& action);

}  // namespace manager
