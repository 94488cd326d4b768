// LogHtmlListBox: the live log view, the lower pane of the main window. Rows
// are the HTML fragments of LogLines (escaped text, red error lines, file
// links); the last row is selected and shown after every change.
#pragma once

#include <wx/htmllbox.h>

#include "manager/window/log_lines.h"

namespace manager {

class LogHtmlListBox final : public wxHtmlListBox {
 public:
  LogHtmlListBox(wxWindow* parent, wxWindowID id);

  void AddLine(const std::wstring& text);
  // Row count to the number of lines, every row drawn afresh, last row
  // selected.
  void Refresh();
  void Clear();
  std::wstring GetAllText() const { return lines_.AllText(); }
  const LogLines& Lines() const { return lines_; }

  // A "file://" link opens its file or folder through the desktop when it
  // exists; any other link does nothing (the view never navigates).
  void OnLinkClicked(size_t n, const wxHtmlLinkInfo& link) override;

 protected:
  wxString OnGetItem(size_t n) const override;
  // Hides the scroll bar before GTK gives the view a height too small for
  // it (scroll_bar_room.h).
  void DoSetSize(int x, int y, int width, int height, int flags) override;

 private:
  LogLines lines_;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(LogHtmlListBox);
  LogHtmlListBox() = default;
};

}  // namespace manager
