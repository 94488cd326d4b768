// Log text: what the log writes, made inert for a terminal and a viewer.
//
// The log's lines carry text that whoever prints controls: document and
// user names, file names, the distiller's log, a script's message, a
// started program's output. Written as it came, a carriage return would
// let it write over a line's start and pass for a line of the service's
// own, an escape sequence would drive the terminal that shows the file or
// standard output, and a line separator or a bidirectional control would
// rearrange what a viewer shows. So every character of these kinds is
// written as an escape, in upper-case hexadecimal:
//   "\xHH"    a C0 control other than tab, DEL, and each byte that is not
//             part of well-formed UTF-8 (a started program's output may hold
//             a C1 control in its 8-bit form, 0x9B for CSI, which a terminal
//             set for 8-bit controls obeys)
//   "\uHHHH"  a C1 control (U+0080 to U+009F), U+2028, U+2029 and the
//             bidirectional controls U+061C, U+200E, U+200F, U+202A to
//             U+202E and U+2066 to U+2069
// Text without them comes out byte for byte as it went in.
//
// A backslash stays as it is. Lines name pipes and printers' ports by their
// names with backslashes ("\\.\pipe\..."), and administrators search the
// log for them as they are written: doubling every backslash would change
// those lines, and doubling them only in lines that hold an escape would
// make one name read two ways. What it costs: a job may write the characters "\x1B"
// itself, and the log then reads as if it had held an ESC. Such text still
// moves no cursor, runs no sequence and makes no line of its own, which is
// what the escapes are for.
#pragma once

#include <string>
#include <string_view>

// The text of one log line (UTF-8): every character above escaped, line
// ends included.
std::string LogLineText(std::string_view text);

// A started program's output as the log writes it: LF and CR LF stay line
// ends; a CR of its own and every other character above is escaped.
std::string LogBlockText(std::string_view block);
