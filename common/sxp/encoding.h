// The text encoding of the configuration XML: UTF-8 with the four escapes
// "&amp;", "&lt;", "&gt;" and "&quot;".
//
// The writers drop every character that XML 1.0 cannot carry (control
// characters other than TAB, LF and CR, U+FFFE, U+FFFF, unpaired surrogates
// and values beyond U+10FFFF), so a saved file always loads again. Nothing
// else is changed: the apostrophe and line ends are written as they are.
#pragma once

#include <string>
#include <string_view>

namespace SXP {

// Wide text, up to its first NUL, to escaped UTF-8. A surrogate pair (as a
// UTF-16 source may leave in a wide string) becomes one four-byte sequence.
std::string EncodeText(std::wstring_view text);

// The same escapes on narrow text, up to its first NUL; every other byte is
// copied unchanged except the control bytes that XML cannot carry.
std::string EscapeText(std::string_view text);

// UTF-8, as the parser delivers it (entities already resolved), to wide text.
std::wstring DecodeText(std::string_view text);

}  // namespace SXP
