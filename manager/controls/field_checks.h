// What the manager's validators check, without the controls: each check
// takes the control's text, shows its message through the prompts seam when
// it refuses, and says whether the dialog may close. The wx validators
// (validators.h) are thin adapters over these.
#pragma once

#include <optional>
#include <string>

#include "ktjob/ilog.h"

namespace manager {

// The print service's name in the service control.
inline constexpr const wchar_t* kPrintServiceName = L"Kestrune";

// An output path. A path on a network drive letter asks whether to convert
// it to the share's path and is refused either way (the person sees the
// converted path and confirms it with a second OK); a share path ("\\...")
// is accepted with a warning when the service runs as the local system
// account, which cannot reach shares. Every other path, and any failure of
// the checks themselves, is accepted.
struct PathCheck {
  bool accepted = true;
  std::optional<std::wstring> replacement;  // the text the control shows now
};
PathCheck CheckOutputPath(const std::wstring& path);

// The refusal of a new name that differs from the printer's name before the
// edit in letter case alone.
inline constexpr const wchar_t* kCaseOnlyRenameText =
    L"This name differs from the printer's current name only in letter case, please enter a "
    L"unique name";

// A virtual printer's name: not empty, holdable by the spooler, and not the
// name of another printer or of any port (letter case ignored). The name the
// printer had before this edit (`original_name`) is always its own, but only
// exactly: the spooler could not rename a printer's pipe port to the same
// name in other letter case. Listing printers or ports that fails is logged
// and the name accepted.
bool CheckPrinterName(const std::wstring& name, const std::wstring& original_name);

// "Field <field_name> is required" for an empty text.
bool CheckNotEmpty(const std::wstring& text, const std::wstring& field_name);

// The create-printer wizard's driver: the selected item's text must not be
// empty.
bool CheckDriverSelected(const std::wstring& selected_text);

// The path must name an existing file (not a folder).
bool CheckFileExists(const std::wstring& path, WindowHandle owner);

// Parses the script in its own language without running it; a syntax error
// shows the engine's text (naming the line) and refuses.
bool CheckScript(const std::wstring& code, const std::wstring& language, WindowHandle owner);

}  // namespace manager
