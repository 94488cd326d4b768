// The check of the state root's setting that every program makes first.
//
// KESTRUNE_ROOT names the root by an absolute path. A relative one would name
// another folder from each working folder: programs that start others in "/"
// (ktspoold among them, which takes only absolute roots) would look for the
// root elsewhere than the program that started them. So every program of
// the system refuses it at its start, before it touches any state, with a
// text that says what to set instead.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The refusal of the current KESTRUNE_ROOT setting, as one line without its
// line end; nothing when the setting is unset, empty (the default root) or
// an absolute path.
std::optional<std::string> RootSettingRefusal();

// Writes the refusal, after "program: ", to standard error and answers
// false; true when the setting can be used. The program then ends with its
// exit code for a failure.
bool RootSettingUsable(const char* program);

}  // namespace platform
