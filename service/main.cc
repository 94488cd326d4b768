// kt3service: the print service and its maintenance switches.
#include <clocale>
#include <string>
#include <vector>

#include "platform/root.h"
#include "platform/root_setting.h"
#include "platform/service_control.h"
#include "platform/text.h"
#include "service/service.h"

int main(int argc, char** argv) {
  platform::SetProgramFileMask();
  if (!platform::RootSettingUsable("kt3service")) return 1;
  // Before any thread exists, so that every thread inherits the mask and the
  // termination signals reach only the one place that receives them.
  platform::svc::BlockSignals();
  std::setlocale(LC_ALL, "C.UTF-8");
  std::vector<std::wstring> args;
  for (int i = 0; i < argc; ++i) args.push_back(platform::FromUtf8(argv[i]));
  return ServiceProgramMain(args);
}
