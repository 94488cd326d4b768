// Numbers to text, code-page conversion and small text edits shared by every
// part of the service and the manager.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Decimal text of an unsigned 32-bit number, "0" for 0.
std::wstring UnsignedToString(std::uint32_t value);
std::string UnsignedToNarrowString(std::uint32_t value);

// Leading white space and a sign allowed; reading stops at the first other
// character; 0 when no digit comes first. Saturates at the 32-bit limits.
std::int32_t StringToLong(const std::wstring& text);
// The same text read as an unsigned 32-bit number: a minus sign negates the
// value modulo 2^32 ("-1" is 4294967295); a value beyond 4294967295
// saturates there.
std::uint32_t StringToUnsignedLong(const std::wstring& text);

// The code pages callers name. Both are UTF-8 here: the system's "ANSI" code
// page is UTF-8 on Linux.
inline constexpr unsigned CP_ACP = 0;
inline constexpr unsigned CP_THREAD_ACP = 3;
inline constexpr unsigned CP_UTF8 = 65001;

// Wide to narrow text in the given code page. A wide text with an embedded NUL
// is cut there.
std::string WideToMultiByte(const std::wstring& text, unsigned code_page = CP_ACP);
// Narrow text in the ANSI code page to wide text (cut at an embedded NUL).
std::wstring MultiByteToWide(const std::string& text);

// "A".."Z" become "a".."z"; every other character stays.
std::wstring ToLower(const std::wstring& text);

// Replaces every occurrence of pattern, scanning on behind each inserted
// replacement, so a replacement containing the pattern is not replaced again.
// An empty pattern leaves the text unchanged.
void ReplaceAll(std::wstring& text, const std::wstring& pattern, const std::wstring& replacement);
std::wstring ReplaceAllCopy(std::wstring text, const std::wstring& pattern,
                            const std::wstring& replacement);

// A copy without the characters below 32 (TAB, CR and LF included).
std::wstring RemoveControlCharacters(const std::wstring& text);

// "a", "", "b" <-> "a,,b". Splitting keeps empty pieces and always adds the
// last piece, so an empty text gives one empty piece.
std::wstring JoinWithCommas(const std::vector<std::wstring>& items);
std::vector<std::wstring> SplitAtCommas(const std::wstring& text);
