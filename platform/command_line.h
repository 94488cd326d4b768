// Splitting a command line into arguments.
//
// Configured parameters are written as a Windows command line (quoted paths,
// "?PF?" in double quotes). They are split here by the Windows C run time's
// rules and each argument then stays one argument, whatever it later expands
// to; no shell ever reads them.
//
// The rules:
//   - arguments are separated by blanks and TABs outside double quotes;
//   - a double quote opens or closes a quoted part, which may sit inside an
//     argument ("a"b is ab); "" opens and closes an empty one, so it can stand
//     for an empty argument;
//   - inside a quoted part, "" is a literal double quote and closes the part;
//   - 2n backslashes before a double quote give n backslashes and the quote
//     acts as above; 2n+1 backslashes before it give n backslashes and a
//     literal double quote; backslashes anywhere else are literal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::vector<std::wstring> SplitCommandLine(std::wstring_view line);

}  // namespace platform
