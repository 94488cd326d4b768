#include "common/sxp/encoding.h"

#include "platform/text.h"

namespace SXP {
namespace {

// The escape of one of the four special characters; null for any other.
const char* EscapeOf(char32_t c) {
  switch (c) {
    case U'&': return "&amp;";
    case U'<': return "&lt;";
    case U'>': return "&gt;";
    case U'"': return "&quot;";
    default: return nullptr;
  }
}

bool IsXmlChar(char32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c == 0xFFFE || c == 0xFFFF) return false;
  return c <= 0x10FFFF;
}

}  // namespace

std::string EncodeText(std::wstring_view text) {
  // Escaped and filtered as wide text first; every character left is a
  // Unicode scalar value, so the UTF-8 conversion changes none of them.
  std::wstring clean;
  clean.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      const char32_t low = static_cast<char32_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (!IsXmlChar(c)) continue;
    if (const char* escape = EscapeOf(c)) {
      clean.append(escape, escape + std::char_traits<char>::length(escape));
    } else {
      clean += static_cast<wchar_t>(c);
    }
  }
  return platform::ToUtf8(clean);
}

std::string EscapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == 0) break;
    if (c < 0x20 && !IsXmlChar(c)) continue;
    if (const char* escape = EscapeOf(c)) {
      out += escape;
    } else {
      out += byte;
    }
  }
  return out;
}

std::wstring DecodeText(std::string_view text) {
  // Configuration values are mostly ASCII; only other text needs decoding.
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return platform::FromUtf8(text);
  }
  return std::wstring(text.begin(), text.end());
}

}  // namespace SXP
