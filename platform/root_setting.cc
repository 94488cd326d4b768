#include "platform/root_setting.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

std::optional<std::string> RootSettingRefusal() {
  const char* setting = std::getenv("KESTRUNE_ROOT");
  if (setting == nullptr || *setting == '\0' || *setting == '/') return std::nullopt;
  return "KESTRUNE_ROOT \"" + std::string(setting) +
         "\" is not an absolute path; set it to the state root's full path, "
         "such as /var/lib/kestrune, or leave it unset for that folder.";
}

bool RootSettingUsable(const char* program) {
  const std::optional<std::string> refusal = RootSettingRefusal();
  if (!refusal) return true;
  std::fprintf(stderr, "%s: %s\n", program, refusal->c_str());
  return false;
}

}  // namespace platform
