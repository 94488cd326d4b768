// Writes a tree of objects as indented XML to a stdio stream.
//
// Format: every element on its own line, indented by one TAB per depth level
// (the root at depth 0), lines ended with LF:
//   an object   "<name a=\"v\">", its children one level deeper, "</name>"
//   a text      "<name>escaped text</name>", the empty text as "<name/>"
//   an integer  "<name>-5</name>"
// No other whitespace, no comments, no character references. The caller
// opens the stream, writes the XML declaration, writes the root object and
// closes the stream; the writer does not look at write results, so the
// caller checks the stream (ferror) before it trusts the file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "common/sxp/element.h"
#include "common/sxp/persist.h"
#include "common/sxp/tag.h"

namespace SXP {

class Writer {
 public:
  explicit Writer(std::FILE* file) : file_(file) {}

  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // The opening line of an object; its children follow one level deeper.
  // Attribute values are escaped like texts.
  void BeginObject(const Tag& tag, const Attributes& attributes);
  // The closing line, at the object's own depth.
  void EndObject(const Tag& tag);

  void WriteValue(const Tag& tag, std::wstring_view text);
  void WriteIntValue(const Tag& tag, int value);
  // A narrow text, escaped and written byte for byte ("true", "false").
  void WriteNarrowValue(const Tag& tag, std::string_view text);
  // Booleans as the configuration stores them: "true" or "false".
  void WriteBoolValue(const Tag& tag, bool value) { WriteNarrowValue(tag, value ? "true" : "false"); }

  void WriteObject(const IPersistObj& object, const Attributes& attributes) {
    object.WriteElement(*this, attributes);
  }

  int depth() const { return depth_; }

 private:
  void Indent();
  // One text element whose text is already escaped.
  void WriteEscaped(const Tag& tag, const std::string& escaped);

  std::FILE* file_;
  int depth_ = 0;
};

}  // namespace SXP
