// New random GUIDs as text, the identities of action groups and of actions
// with per-action state.
#pragma once

#include <string>

namespace platform {

// A new random (version 4) GUID: 38 characters, upper-case hexadecimal in
// groups of 8-4-4-4-12 between braces, with hyphens.
std::wstring NewGuidText();

}  // namespace platform
