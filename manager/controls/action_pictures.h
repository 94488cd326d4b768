// The pictures of the action types in the manager's lists, drawn for it
// (icons/draw_actions.sh) and built into the program from the PNG files
// under icons/. Named as action_icon_names.h names them, plus "condition":
// the mark drawn over the icon of an action that runs under a condition,
// transparent wherever the icon below should show.
#pragma once

#include <wx/bitmap.h>

#include <string>

namespace manager {

// The side of every action picture.
inline constexpr int kActionPictureSize = 32;

// The picture of that name at 32 x 32 with its transparency; an invalid
// bitmap for a name that has none.
wxBitmap ActionPicture(const std::string& name);

}  // namespace manager
