// Identities of action groups and of actions with per-action state.
#pragma once

#include <string>

// A new GUID text: 38 characters, upper-case hexadecimal in groups of
// 8-4-4-4-12 between braces, with hyphens.
std::wstring NewUid();
