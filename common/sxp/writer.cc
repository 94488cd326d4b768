/*
 * Emits objects, texts and integers as indented lines, with depth_ counting open objects.
 * BeginObject raises the depth and EndObject lowers it before indenting, so each pair must match
 * or every later line is indented wrongly.
 */
#include "common/sxp/writer.h"

#include "common/sxp/encoding.h"

namespace SXP {

void Writer::Indent() {
  for (int i = 0; i < depth_; ++i) std::fputc('\t', file_);
}

void Writer::BeginObject(const Tag& tag, const Attributes& attributes) {
  Indent();
  std::fprintf(file_, "<%s", tag.Name());
  for (const auto& [name, value] : attributes) {
    // Only attribute values are escaped; names are written exactly as given.
    std::fprintf(file_, " %s=\"%s\"", name.c_str(), EscapeText(value).c_str());
  }
  std::fputs(">\n", file_);
  ++depth_;
}

void Writer::EndObject(const Tag& tag) {
  --depth_;
  Indent();
  std::fprintf(file_, "</%s>\n", tag.Name());
}

void Writer::WriteEscaped(const Tag& tag, const std::string& escaped) {
  Indent();
  // A text that becomes empty after escaping and filtering is written as a self-closing tag.
  if (escaped.empty()) {
    std::fprintf(file_, "<%s/>\n", tag.Name());
  } else {
    std::fprintf(file_, "<%s>", tag.Name());
    std::fwrite(escaped.data(), 1, escaped.size(), file_);
    std::fprintf(file_, "</%s>\n", tag.Name());
  }
}

void Writer::WriteValue(const Tag& tag, std::wstring_view text) { WriteEscaped(tag, EncodeText(text)); }

void Writer::WriteIntValue(const Tag& tag, int value) {
  Indent();
  // A decimal integer needs no escaping, so it bypasses WriteEscaped.
  std::fprintf(file_, "<%s>%d</%s>\n", tag.Name(), value, tag.Name());
}

void Writer::WriteNarrowValue(const Tag& tag, std::string_view text) {
  WriteEscaped(tag, EscapeText(text));
}

}  // namespace SXP
