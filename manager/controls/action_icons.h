// The icons of the action types in the manager's lists, by the names of
// action_icon_names.h, plus "condition": the mark drawn over the icon of an
// action that runs under a condition. Icons are 32 by 32.
#pragma once

#include <wx/icon.h>

#include <string>

#include "common/actions/actionobject.h"

// The icon of that name at the default size; an empty icon for a name
// without a picture.
wxIcon LoadActionIcon(const std::string& name);

// The action's icon (a Conditional's is its wrapped action's).
wxIcon GetActionIcon(const IActionObject& action);
