// The configuration file a new state root starts with.
//
// Nothing but the root's first initialisation writes it (root.h): the
// service stops when it cannot load its configuration, so a fresh machine
// needs a file before anybody has made a printer. Its text is what the
// configuration model saves for an empty configuration (common/settings.h):
// no printers, and empty Before and After lists with a new UID each; the
// configuration tests hold the two equal, byte for byte.
#pragma once

#include <string>

#include "platform/winerror.h"

namespace platform {

// The text of an empty configuration whose Before and After lists have
// these UIDs.
std::string DefaultConfigurationText(const std::wstring& before_uid,
                                     const std::wstring& after_uid);

// Writes an empty configuration with new UIDs to path, unless a file is
// there already: complete and on the disk, or not at all, with the
// administrators' group and kSharedFileMode. ERROR_SUCCESS;
// ERROR_FILE_EXISTS when path exists (nothing changed); otherwise the
// Windows error of what failed.
[[nodiscard]] win::DWORD WriteDefaultConfiguration(const std::string& path);

}  // namespace platform
