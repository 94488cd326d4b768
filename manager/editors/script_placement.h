// The script editor's remembered window placement: four REG_DWORD values
// under HKEY_LOCAL_MACHINE "SOFTWARE\Hollinby\Kestrune 3", the edges of the
// window's normal (not maximised) rectangle in screen coordinates, written
// when the editor is accepted with OK.
//
// Top = 0xFFFFFFFF (-1) records that the editor was accepted maximised; the
// other three then keep what an earlier OK in the normal state wrote. A
// placement is restored only when all four values exist, so a first
// maximised OK leaves the next opening centred.
//
// The decisions are plain functions over the numbers, so they are tested
// without a window; the registry and the window are the callers' business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace manager {

inline constexpr wchar_t kSavedTop[] = L"SavedScriptEditorDialogRectTop";
inline constexpr wchar_t kSavedBottom[] = L"SavedScriptEditorDialogRectBottom";
inline constexpr wchar_t kSavedLeft[] = L"SavedScriptEditorDialogRectLeft";
inline constexpr wchar_t kSavedRight[] = L"SavedScriptEditorDialogRectRight";
inline constexpr std::uint32_t kSavedMaximised = 0xFFFFFFFFu;

// The values as read; a missing (or not REG_DWORD) value is empty.
struct SavedPlacement {
  std::optional<std::uint32_t> top, bottom, left, right;
};

struct WindowRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// What an opening does with the saved values.
struct Restore {
  enum class Kind { kNothing, kMaximise, kRectangle };
  Kind kind = Kind::kNothing;
  WindowRect rect;  // kRectangle only
};

// Nothing unless all four values exist; Top -1 maximises; otherwise the
// rectangle, unless the display's size is unknown (0), its top-left corner
// lies off the display (a negative edge too: compared unsigned), or less than
// half of its area would lie between that corner and the display's
// bottom-right corner.
Restore DecideRestore(const SavedPlacement& saved, int display_width, int display_height);

// How the editor was shown when it was accepted.
enum class ShowState { kNormal, kMaximised, kOther };

// The values an OK writes, in writing order: the normal state writes Top,
// Bottom, Left, Right; the maximised state Top = -1 alone; any other none.
std::vector<std::pair<std::wstring, std::uint32_t>> DecideSave(ShowState state,
                                                               const WindowRect& normal_rect);

// The registry side. Reading never fails: trouble reads as missing values.
SavedPlacement ReadSavedPlacement();
// Writes the values in order; throws Exception (source
// "scripteditordialogcontroller") when the key cannot be opened (line 102;
// 123 for the maximised Top alone) or a value cannot be written (line 235;
// 134).
void WriteSavedPlacement(const std::vector<std::pair<std::wstring, std::uint32_t>>& values);

}  // namespace manager
