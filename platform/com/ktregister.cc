// ktregister: registers or unregisters in-process servers in the current
// state root (KESTRUNE_ROOT), by running the module's DllRegisterServer or
// DllUnregisterServer.
//
//   ktregister [-u] MODULE...
//
// Exit code 0 when every module succeeded, 1 otherwise, 2 for a usage error.
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/activation.h"
#include "platform/root.h"
#include "platform/root_setting.h"
#include "platform/uncaught.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: ktregister [-u] MODULE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) try {
  platform::SetProgramFileMask();
  if (!platform::RootSettingUsable("ktregister")) return 1;
  bool unregister = false;
  std::vector<std::string> modules;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-u") == 0 || std::strcmp(argv[i], "/u") == 0)
      unregister = true;
    else if (argv[i][0] == '-' && argv[i][1] != '\0')
      return Usage();
    else
      modules.push_back(argv[i]);
  }
  if (modules.empty()) return Usage();

  int status = 0;
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  for (const std::string& module : modules) {
    // dlopen searches the library path for a bare name; the module the
    // user means is the file they named.
    char resolved[PATH_MAX];
    std::string path = realpath(module.c_str(), resolved) ? resolved : module;
    platform::com::HRESULT hr = unregister ? platform::com::UnregisterServer(path)
                                           : platform::com::RegisterServer(path);
    if (platform::com::SUCCEEDED(hr)) {
      std::printf("%s in %s succeeded.\n", entry, path.c_str());
    } else {
      std::fprintf(stderr, "%s in %s failed: 0x%08X\n", entry, path.c_str(),
                   static_cast<unsigned>(hr));
      status = 1;
    }
  }
  return status;
} catch (...) {
  return platform::ReportUncaughtException("ktregister");
}
