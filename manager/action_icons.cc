/*
 * Makes 32-pixel icons from action icon names. "condition" gives a diamond marker on a transparent
 * ground, and the null icon name gives a fully transparent icon. A name in the table gives a
 * rounded tile in its colour with two letters, and any other name gives an empty wxIcon.
 * GetActionIcon maps an action to its name first.
 */
#include "manager/action_icons.h"

#include "manager/action_icon_names.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>



namespace {

constexpr int kIconSize = 32;

// Placeholder pictures until the drawn ones arrive: a tile in a colour of
// the name's own with the name's first two letters; "condition" is a small
// marker in the lower right corner on a transparent ground.
struct Placeholder {
  const char* name;
  unsigned char red, green, blue;
};
constexpr Placeholder kPlaceholders[] = {
    {"accumulate", 120, 80, 160}, {"actions", 70, 110, 170},   {"distill", 190, 40, 40},
    {"failover", 200, 120, 30},   {"loadbalance", 40, 140, 120}, {"reprint", 60, 60, 60},
    {"user", 150, 100, 60},       {"runprogram", 30, 100, 60},  {"script", 110, 110, 30},
    {"sendmail", 40, 90, 190},    {"writefile", 90, 90, 150},
};

wxBitmap TransparentBitmap() {
  wxImage image(kIconSize, kIconSize);
  image.InitAlpha();
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) image.SetAlpha(x, y, 0);
  }
  return wxBitmap(image);
}

wxIcon FromBitmap(const wxBitmap& bitmap) {
  wxIcon icon;
  icon.CopyFromBitmap(bitmap);
  return icon;
}

wxIcon TileIcon(const Placeholder& tile) {
  // This bitmap has no alpha, so the corners outside the rounded rectangle stay white from Clear.
  wxBitmap bitmap(kIconSize, kIconSize, 24);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    const wxColour colour(tile.red, tile.green, tile.blue);
    dc.SetPen(wxPen(colour));
    dc.SetBrush(wxBrush(colour));
    dc.DrawRoundedRectangle(1, 1, kIconSize - 2, kIconSize - 2, 5);
    wxFont font(wxFontInfo(11).Bold().Family(wxFONTFAMILY_SWISS));
    dc.SetFont(font);
    dc.SetTextForeground(*wxWHITE);
    // Takes the first two characters and uppercases the first, so "loadbalance" gives "Lo".
    wxString letters(std::string(tile.name).substr(0, 2));
    letters[0] = wxToupper(letters[0]);
    dc.DrawLabel(letters, wxRect(0, 0, kIconSize, kIconSize), wxALIGN_CENTRE);
  }
  return FromBitmap(bitmap);
}

wxIcon ConditionIcon() {
  wxImage image(kIconSize, kIconSize);
  image.InitAlpha();
  // With corner 18 the centre is (24,24). Pixels whose Manhattan distance d is at most 6 form the
  // diamond, which spans 18 to 30 on both axes. Pixels at d 5 or 6 are rim, so (24,18) is rim and
  // (24,24) is fill.
  const int corner = kIconSize - 14;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      // A yellow diamond with a dark rim in the lower right corner.
      const int dx = std::abs(x - (corner + 6)), dy = std::abs(y - (corner + 6));
      const int d = dx + dy;
      if (d <= 6) {
        const bool rim = d >= 5;
        image.SetRGB(x, y, rim ? 120 : 250, rim ? 90 : 200, rim ? 0 : 20);
        image.SetAlpha(x, y, 255);
      } else {
        image.SetAlpha(x, y, 0);
      }
    }
  }
  return FromBitmap(wxBitmap(image));
}

}  // namespace

wxIcon LoadActionIcon(const std::string& name) {
  if (name == "condition") return ConditionIcon();
  if (name == manager::kNullIconName) return FromBitmap(TransparentBitmap());
  for (const Placeholder& tile : kPlaceholders) {
    if (name == tile.name) return TileIcon(tile);
  }
  // Names not listed get a default-constructed wxIcon.
  return wxIcon();
}

wxIcon GetActionIcon(const IActionObject& action) { return LoadActionIcon(manager::ActionIconName(action)); }
