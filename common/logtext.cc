#include "common/logtext.h"

#include <cstdio>
#include <optional>

#include "platform/text.h"

namespace {

bool IsShownEscaped(char32_t c) {
  return (c < 0x20 && c != U'\t') || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
         c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

void AppendEscape(std::string& out, const char* format, unsigned value) {
  char escape[8];
  std::snprintf(escape, sizeof escape, format, value);
  out += escape;
}

std::string Inert(std::string_view text, bool keep_line_ends) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t length = 0;
    const std::optional<char32_t> c = platform::DecodeUtf8(text, &length);
    if (!c) {
      for (std::size_t i = 0; i < length; ++i) {
        AppendEscape(out, "\\x%02X", static_cast<unsigned char>(text[i]));
      }
    } else if (!IsShownEscaped(*c)) {
      out.append(text.substr(0, length));
    } else if (keep_line_ends && *c == U'\n') {
      out += '\n';
    } else if (keep_line_ends && text.substr(0, 2) == "\r\n") {
      out += "\r\n";
      length = 2;
    } else {
      AppendEscape(out, *c < 0x80 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(*c));
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace

std::string LogLineText(std::string_view text) { return Inert(text, false); }

std::string LogBlockText(std::string_view block) { return Inert(block, true); }
