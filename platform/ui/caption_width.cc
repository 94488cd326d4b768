#include "platform/ui/caption_width.h"

#include <wx/font.h>

#include <algorithm>

namespace platform::ui {

int CaptionWidth(const wxWindow& window, const wxString& caption) {
  wxFont font = window.GetFont();
  font.MakeBold();
  int width = 0;
  int height = 0;
  window.GetTextExtent(caption, &width, &height, nullptr, nullptr, &font);
  return width + kTitleBarButtonsRoom;
}

void WidenToCaption(wxTopLevelWindow& window) {
  const int needed = CaptionWidth(window, window.GetTitle());
  const wxSize size = window.GetSize();
  if (size.x >= needed) return;
  wxSize least = window.GetMinSize();
  least.x = std::max(least.x, needed);
  window.SetMinSize(least);
  window.SetSize(needed, size.y);
}

}  // namespace platform::ui
