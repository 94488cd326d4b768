// The pictures of the action types in the manager's lists, drawn for it
// (icons/draw_actions.sh) and built into the program from the PNG files
// under icons/, and the icons the lists draw from them. Named as
// action_icon_names.h names them, plus "condition": the mark drawn over the
// icon of an action that runs under a condition, transparent wherever the
// icon below should show. Pictures and icons are 32 by 32.
#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>

#include <string>

#include "common/actions/actionobject.h"

namespace manager {

// The side of every action picture.
inline constexpr int kActionPictureSize = 32;

// The picture of that name at 32 x 32 with its transparency; an invalid
// bitmap for a name that has none.
wxBitmap ActionPicture(const std::string& name);

}  // namespace manager

// The icon of that name at the default size; an empty icon for a name
// without a picture.
wxIcon LoadActionIcon(const std::string& name);

// The action's icon (a Conditional's is its wrapped action's).
wxIcon GetActionIcon(const IActionObject& action);
