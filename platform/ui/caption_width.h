// How wide a top-level window must be for its title bar to show its whole
// caption.
//
// Window managers cut a title that does not fit ("Kestrun… t Editor"), and
// a small box or dialog is fitted to its content alone. The title bar's
// font is the window manager's own and cannot be asked for; the caption is
// measured in the bold face of the window's font, which is never smaller
// than the title fonts of the usual themes, and the room of the title bar's
// icon and buttons is added.
#pragma once

#include <wx/string.h>
#include <wx/toplevel.h>
#include <wx/window.h>

namespace platform::ui {

// Room on a title bar beside its text: the window's icon and its minimise,
// maximise and close buttons, with their padding.
inline constexpr int kTitleBarButtonsRoom = 110;

// The least width at which `window`'s title bar shows `caption` whole.
int CaptionWidth(const wxWindow& window, const wxString& caption);

// Widens a fitted window that is narrower than its own title needs; its
// least size grows with it, so a later fit keeps the width.
void WidenToCaption(wxTopLevelWindow& window);

}  // namespace platform::ui
