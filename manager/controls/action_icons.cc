#include "manager/controls/action_icons.h"

#include <wx/bitmap.h>

#include "manager/controls/action_icon_names.h"
#include "manager/controls/action_pictures.h"

wxIcon LoadActionIcon(const std::string& name) {
  wxIcon icon;
  const wxBitmap picture = manager::ActionPicture(name);
  if (picture.IsOk()) icon.CopyFromBitmap(picture);
  return icon;
}

wxIcon GetActionIcon(const IActionObject& action) {
  return LoadActionIcon(manager::ActionIconName(action));
}
