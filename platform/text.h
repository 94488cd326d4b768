// Text conversions at the system's edges.
//
// Text is std::wstring (UTF-32 on Linux) inside the programs. It becomes UTF-8
// where Windows would use its "ANSI" code page (log file, standard output,
// file names, command lines, the configuration XML) and UTF-16LE only where a
// byte format fixes it (the queue file, the log feed's messages).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 <-> wide. Invalid input never throws: an ill-formed UTF-8 sequence
// becomes U+FFFD, and a wide character that is no Unicode scalar value is
// written as U+FFFD.
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

// The character that the UTF-8 text (not empty) begins with, and in *length
// the bytes it takes. For text that does not begin with a well-formed
// sequence: nothing, and in *length the bytes FromUtf8 reads as one U+FFFD.
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t* length);

// UTF-16 code units <-> wide. Characters above U+FFFF become surrogate pairs;
// an unpaired surrogate in the input becomes U+FFFD.
std::u16string ToUtf16(std::wstring_view text);
std::wstring FromUtf16(std::u16string_view text);

// The number of UTF-16 code units the text takes.
std::size_t Utf16Length(std::wstring_view text);

// The longest prefix of the text that fits into max_units UTF-16 code units
// without splitting a surrogate pair.
std::wstring_view Utf16Prefix(std::wstring_view text, std::size_t max_units);

// Orders two texts as the system's wide-string comparison does: by UTF-16
// code units. Negative, zero or positive.
int CompareUtf16(std::wstring_view a, std::wstring_view b);

// Encodes to / decodes from little-endian UTF-16 bytes (no BOM is written or
// expected; an odd trailing byte is ignored).
std::string ToUtf16LeBytes(std::wstring_view text);
std::wstring FromUtf16LeBytes(std::string_view bytes);

}  // namespace platform
