/*
 * Converts GUIDs to and from the braced registry text form. GuidToString prints fixed-width
 * upper-case hex fields. GuidFromString walks the text with one position index, using Expect for
 * each literal character and ReadHex for each fixed-length digit group, and rejects any malformed
 * text.
 */
#include "platform/com/types.h"

#include <cwchar>

namespace platform::com {

namespace {

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Reads digits hex digits at text[*pos]; advances *pos.
bool ReadHex(std::wstring_view text, std::size_t* pos, int digits, std::uint64_t* value) {
  // Fails without moving *pos when fewer than digits characters remain or one of them is not a hex
  // digit; at most 16 digits fit in value.
  if (*pos + digits > text.size()) return false;
  std::uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int d = HexValue(text[*pos + i]);
    if (d < 0) return false;
    v = v * 16 + static_cast<std::uint64_t>(d);
  }
  *pos += digits;
  *value = v;
  return true;
}

bool Expect(std::wstring_view text, std::size_t* pos, wchar_t c) {
  if (*pos >= text.size() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

}  // namespace

std::wstring GuidToString(const GUID& guid) {
  // The format always yields 38 characters (32 digits, 4 dashes, 2 braces), so 40 leaves room for
  // the terminator.
  wchar_t buffer[40];
  std::swprintf(buffer, 40, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
                guid.Data4[7]);
  return buffer;
}

std::optional<GUID> GuidFromString(std::wstring_view text) {
  GUID guid;
  std::size_t pos = 0;
  std::uint64_t v = 0;
  if (!Expect(text, &pos, L'{')) return std::nullopt;
  if (!ReadHex(text, &pos, 8, &v)) return std::nullopt;
  guid.Data1 = static_cast<std::uint32_t>(v);
  if (!Expect(text, &pos, L'-') || !ReadHex(text, &pos, 4, &v)) return std::nullopt;
  guid.Data2 = static_cast<std::uint16_t>(v);
  if (!Expect(text, &pos, L'-') || !ReadHex(text, &pos, 4, &v)) return std::nullopt;
  guid.Data3 = static_cast<std::uint16_t>(v);
  if (!Expect(text, &pos, L'-')) return std::nullopt;
  // Data4's first two bytes form the fourth group and its last six the final one, so a dash is
  // required before byte 2.
  for (int i = 0; i < 8; ++i) {
    if (i == 2 && !Expect(text, &pos, L'-')) return std::nullopt;
    if (!ReadHex(text, &pos, 2, &v)) return std::nullopt;
    guid.Data4[i] = static_cast<std::uint8_t>(v);
  }
  // Any text after the closing brace makes the whole string invalid.
  if (!Expect(text, &pos, L'}') || pos != text.size()) return std::nullopt;
  return guid;
}

}  // namespace platform::com
