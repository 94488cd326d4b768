#include "manager/controls/action_pictures.h"

#include <cstddef>

#include "manager/controls/action_icon_names.h"
#include "manager/controls/png_picture.h"

namespace manager {
namespace embedded {
extern const unsigned char kActionAccumulatePng[], kActionActionsPng[], kActionConditionPng[],
    kActionDistillPng[], kActionFailoverPng[], kActionLoadbalancePng[], kActionNulliconPng[],
    kActionReprintPng[], kActionRunprogramPng[], kActionScriptPng[], kActionSendmailPng[],
    kActionUserPng[], kActionWritefilePng[];
extern const std::size_t kActionAccumulatePngSize, kActionActionsPngSize, kActionConditionPngSize,
    kActionDistillPngSize, kActionFailoverPngSize, kActionLoadbalancePngSize,
    kActionNulliconPngSize, kActionReprintPngSize, kActionRunprogramPngSize, kActionScriptPngSize,
    kActionSendmailPngSize, kActionUserPngSize, kActionWritefilePngSize;
}  // namespace embedded

namespace {

using namespace embedded;

struct NamedPicture {
  const char* name;
  const unsigned char* data;
  const std::size_t& size;
};

const NamedPicture kPictures[] = {
    {"accumulate", kActionAccumulatePng, kActionAccumulatePngSize},
    {"actions", kActionActionsPng, kActionActionsPngSize},
    {"condition", kActionConditionPng, kActionConditionPngSize},
    {"distill", kActionDistillPng, kActionDistillPngSize},
    {"failover", kActionFailoverPng, kActionFailoverPngSize},
    {"loadbalance", kActionLoadbalancePng, kActionLoadbalancePngSize},
    {"nullicon", kActionNulliconPng, kActionNulliconPngSize},
    {"reprint", kActionReprintPng, kActionReprintPngSize},
    {"runprogram", kActionRunprogramPng, kActionRunprogramPngSize},
    {"script", kActionScriptPng, kActionScriptPngSize},
    {"sendmail", kActionSendmailPng, kActionSendmailPngSize},
    {"user", kActionUserPng, kActionUserPngSize},
    {"writefile", kActionWritefilePng, kActionWritefilePngSize},
};

}  // namespace

wxBitmap ActionPicture(const std::string& name) {
  for (const NamedPicture& picture : kPictures) {
    if (name == picture.name) return PngPicture(picture.data, picture.size);
  }
  return wxBitmap();
}

}  // namespace manager

wxIcon LoadActionIcon(const std::string& name) {
  wxIcon icon;
  const wxBitmap picture = manager::ActionPicture(name);
  if (picture.IsOk()) icon.CopyFromBitmap(picture);
  return icon;
}

wxIcon GetActionIcon(const IActionObject& action) {
  return LoadActionIcon(manager::ActionIconName(action));
}
