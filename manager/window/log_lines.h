// The lines of the live log view, as the HTML fragments the view shows.
//
// Log text comes from whoever prints (document and user names reach the log),
// so every line is escaped for HTML before the view adds its own markup: a
// line holding "[Error]" is shown in red, and the part of a line from
// "file://" to its end becomes a link whose target keeps "file://" and whose
// visible text drops it. At most kMaxLines lines are kept, oldest first; a
// line that is exactly "." (the reader's progress dot) is appended to the
// last line instead of making a line of its own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace manager {

class LogLines {
 public:
  static constexpr std::size_t kMaxLines = 101;
  static constexpr const wchar_t* kFileScheme = L"file://";

  void Add(const std::wstring& text);
  void Clear();

  std::size_t Count() const { return html_.size(); }
  // The fragment of a row; "*" for an index beyond the last row.
  std::wstring Html(std::size_t index) const;
  // A row's text as it arrived (without markup); empty beyond the last row.
  std::wstring Text(std::size_t index) const;
  // Every row's text as it arrived (no markup, no escapes), oldest first,
  // each followed by CR LF: what Copy Log puts on the clipboard.
  std::wstring AllText() const;

  // The path a link target names: the target without "file://"; nothing for
  // any other target.
  static std::optional<std::wstring> LinkPath(const std::wstring& target);
  // Text made safe to stand in HTML text and in a quoted attribute value.
  static std::wstring EscapeHtml(const std::wstring& text);

 private:
  static std::wstring Markup(const std::wstring& text);

  std::vector<std::wstring> html_;
  std::vector<std::wstring> plain_;
};

}  // namespace manager
