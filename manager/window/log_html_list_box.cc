#include "manager/window/log_html_list_box.h"

#include "common/exception.h"
#include "manager/controls/scroll_bar_room.h"
#include "manager/seams/seams.h"
#include "platform/file.h"
#include "platform/text.h"

namespace manager {

wxIMPLEMENT_DYNAMIC_CLASS(LogHtmlListBox, wxHtmlListBox);

LogHtmlListBox::LogHtmlListBox(wxWindow* parent, wxWindowID id)
    : wxHtmlListBox(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE,
                    "htmlListBox") {}

void LogHtmlListBox::AddLine(const std::wstring& text) {
  lines_.Add(text);
  Refresh();
}

void LogHtmlListBox::Refresh() {
  SetItemCount(lines_.Count());
  RefreshAll();
  if (lines_.Count() > 0) SetSelection(static_cast<int>(lines_.Count() - 1));
}

void LogHtmlListBox::Clear() {
  lines_.Clear();
  Refresh();
}

wxString LogHtmlListBox::OnGetItem(size_t n) const { return lines_.Html(n); }

void LogHtmlListBox::DoSetSize(int x, int y, int width, int height, int flags) {
  FitScrollBar(*this, height);
  wxHtmlListBox::DoSetSize(x, y, width, height, flags);
}

void LogHtmlListBox::OnLinkClicked(size_t, const wxHtmlLinkInfo& link) {
  const std::optional<std::wstring> path = LogLines::LinkPath(link.GetHref().ToStdWstring());
  if (!path) return;
  const std::string utf8 = platform::ToUtf8(*path);
  if (!platform::IsFile(utf8) && !platform::IsFolder(utf8)) return;
  CurrentSeams().shell->OpenDocument(*path);
}

}  // namespace manager
