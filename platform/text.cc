#include "platform/text.h"

#include <algorithm>
#include <cstdint>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalar(char32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

void AppendUtf8(std::string& out, char32_t c) {
  if (!IsScalar(c)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

template <typename Unit>
void AppendUtf16(std::basic_string<Unit>& out, char32_t c) {
  if (!IsScalar(c)) c = kReplacement;
  if (c < 0x10000) {
    out += static_cast<Unit>(c);
  } else {
    c -= 0x10000;
    out += static_cast<Unit>(0xD800 + (c >> 10));
    out += static_cast<Unit>(0xDC00 + (c & 0x3FF));
  }
}

// Decodes UTF-16 units given by get(i) for i < n.
template <typename Get>
std::wstring DecodeUtf16(std::size_t n, Get get) {
  std::wstring out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t u = get(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      const char32_t v = get(i + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    out += static_cast<wchar_t>((u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
  }
  return out;
}

std::size_t UnitsOf(wchar_t c) {
  return static_cast<char32_t>(c) > 0xFFFF && IsScalar(static_cast<char32_t>(c)) ? 2 : 1;
}

}  // namespace

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) AppendUtf8(out, static_cast<char32_t>(c));
  return out;
}

std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t* length) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const unsigned char b = p[0];
  if (b < 0x80) {
    *length = 1;
    return b;
  }
  std::size_t len = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b & 0xE0) == 0xC0) { len = 2; c = b & 0x1F; min = 0x80; }
  else if ((b & 0xF0) == 0xE0) { len = 3; c = b & 0x0F; min = 0x800; }
  else if ((b & 0xF8) == 0xF0) { len = 4; c = b & 0x07; min = 0x10000; }
  if (len == 0) {
    *length = 1;
    return std::nullopt;
  }
  std::size_t k = 1;
  for (; k < len && k < n && (p[k] & 0xC0) == 0x80; ++k) c = (c << 6) | (p[k] & 0x3F);
  *length = k;
  if (k < len || c < min || !IsScalar(c)) return std::nullopt;
  return c;
}

std::wstring FromUtf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t length = 0;
    out += static_cast<wchar_t>(DecodeUtf8(text, &length).value_or(kReplacement));
    text.remove_prefix(length);
  }
  return out;
}

std::u16string ToUtf16(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t c : text) AppendUtf16(out, static_cast<char32_t>(c));
  return out;
}

std::wstring FromUtf16(std::u16string_view text) {
  return DecodeUtf16(text.size(), [&](std::size_t i) { return static_cast<char32_t>(text[i]); });
}

std::size_t Utf16Length(std::wstring_view text) {
  std::size_t units = 0;
  for (wchar_t c : text) units += UnitsOf(c);
  return units;
}

std::wstring_view Utf16Prefix(std::wstring_view text, std::size_t max_units) {
  std::size_t units = 0;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const std::size_t u = UnitsOf(text[i]);
    if (units + u > max_units) break;
    units += u;
  }
  return text.substr(0, i);
}

namespace {

// A character's UTF-16 units as one number that orders as the units do: the
// first unit above the second (none: 0). A character beyond the BMP leads
// with a high surrogate, so it sorts below U+E000 to U+FFFF; characters that
// are no scalar values are U+FFFD, as ToUtf16 writes them.
std::uint32_t Utf16Key(wchar_t c) {
  char32_t code = static_cast<char32_t>(c);
  if (!IsScalar(code)) code = kReplacement;
  if (code < 0x10000) return code << 16;
  code -= 0x10000;
  return ((0xD800 + (code >> 10)) << 16) | (0xDC00 + (code & 0x3FF));
}

}  // namespace

int CompareUtf16(std::wstring_view a, std::wstring_view b) {
  // Compared in place: maps keyed in this order (the queue file's fields)
  // compare on every look-up.
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) continue;
    const std::uint32_t x = Utf16Key(a[i]);
    const std::uint32_t y = Utf16Key(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() == b.size() ? 0 : 1);
}

std::string ToUtf16LeBytes(std::wstring_view text) {
  const std::u16string units = ToUtf16(text);
  std::string out;
  out.resize(units.size() * 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    out[2 * i] = static_cast<char>(units[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  return out;
}

std::wstring FromUtf16LeBytes(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  return DecodeUtf16(bytes.size() / 2, [&](std::size_t i) {
    return static_cast<char32_t>(p[2 * i] | (p[2 * i + 1] << 8));
  });
}

}  // namespace platform
