#include "manager/controls/icon_grid.h"

#include <algorithm>

namespace manager {
namespace {

const wxString kEllipsis = wxString::FromUTF8("\xE2\x80\xA6");

// The longest n in [least, text.length()] for which `fits(text.Left(n))`;
// `least` when none is. Widths grow with the length, so a binary search
// finds it.
std::size_t LongestFitting(const wxString& text, std::size_t least,
                           const std::function<bool(const wxString&)>& fits) {
  std::size_t low = least;
  std::size_t high = text.length();
  while (low < high) {
    const std::size_t middle = (low + high + 1) / 2;
    if (fits(text.Left(middle))) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

wxString Ellipsized(const wxString& text, int width, const TextWidth& measure) {
  if (measure(text) <= width) return text;
  const std::size_t kept = LongestFitting(
      text, 0, [&](const wxString& head) { return measure(head + kEllipsis) <= width; });
  wxString head = text.Left(kept);
  head.Trim();
  return head + kEllipsis;
}

}  // namespace

IconGrid::IconGrid(wxSize cell, int width)
    : cell_(cell), columns_(std::max(1, (width - 2 * kMargin) / std::max(1, cell.x))) {}

wxRect IconGrid::CellRect(std::size_t index) const {
  const int column = static_cast<int>(index % columns_);
  const int row = static_cast<int>(index / columns_);
  return wxRect(kMargin + column * cell_.x, kMargin + row * cell_.y, cell_.x, cell_.y);
}

int IconGrid::Height(std::size_t count) const {
  const int rows = static_cast<int>((count + columns_ - 1) / columns_);
  return 2 * kMargin + rows * cell_.y;
}

long IconGrid::HitTest(const wxPoint& point, std::size_t count) const {
  const int x = point.x - kMargin;
  const int y = point.y - kMargin;
  if (x < 0 || y < 0 || cell_.x <= 0 || cell_.y <= 0) return -1;
  const int column = x / cell_.x;
  if (column >= columns_) return -1;
  const std::size_t index = static_cast<std::size_t>(y / cell_.y) * columns_ + column;
  return index < count ? static_cast<long>(index) : -1;
}

std::vector<wxString> BreakLabel(const wxString& text, int width, std::size_t max_lines,
                                 const TextWidth& measure) {
  std::vector<wxString> lines;
  wxString rest = text;
  while (!rest.empty() && lines.size() < max_lines) {
    if (lines.size() + 1 == max_lines || measure(rest) <= width) {
      lines.push_back(Ellipsized(rest, width, measure));
      break;
    }
    // At least one character a line, however narrow the width.
    const std::size_t fitting =
        LongestFitting(rest, 1, [&](const wxString& head) { return measure(head) <= width; });
    // At the last space that leaves words on the line, else inside the word.
    std::size_t end = rest.rfind(' ', fitting);
    wxString line = end == wxString::npos ? wxString() : rest.Left(end);
    if (line.Trim().empty()) {
      end = fitting;
      line = rest.Left(end);
    }
    lines.push_back(line);
    rest = rest.Mid(end);
    rest.Trim(false);
  }
  return lines;
}

}  // namespace manager
