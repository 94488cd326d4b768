#include "platform/default_config.h"

#include "platform/new_guid.h"
#include "platform/root.h"
#include "platform/text.h"

namespace platform {
namespace {

// One global action list, as the configuration model writes it inside
// "Before" or "After".
std::string GlobalList(const char* element, const std::wstring& uid) {
  return std::string("\t\t<") + element + ">\n" +
         "\t\t\t<ActionList>\n"
         "\t\t\t\t<Label>New Port</Label>\n"
         "\t\t\t\t<EnableLoadBalancing>false</EnableLoadBalancing>\n"
         "\t\t\t\t<UID>" + ToUtf8(uid) + "</UID>\n"
         "\t\t\t\t<Actions>\n"
         "\t\t\t\t</Actions>\n"
         "\t\t\t</ActionList>\n"
         "\t\t</" + element + ">\n";
}

}  // namespace

std::string DefaultConfigurationText(const std::wstring& before_uid,
                                     const std::wstring& after_uid) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Settings>\n"
         "\t<Ports>\n" +
         GlobalList("Before", before_uid) + GlobalList("After", after_uid) +
         "\t</Ports>\n"
         "</Settings>\n";
}

win::DWORD WriteDefaultConfiguration(const std::string& path) {
  return CreateRootFile(path, DefaultConfigurationText(NewGuidText(), NewGuidText()),
                        kSharedFileMode);
}

}  // namespace platform
