#include "distill/pdfdistiller.h"

#include <unistd.h>

#include "platform/com/activation.h"
#include "platform/root.h"

using win::FAILED;
using win::SUCCEEDED;

std::wstring DistillerLogPath(const std::wstring& output) {
  const std::size_t name = output.find_last_of(L'/');
  const std::size_t dot = output.find_last_of(L'.');
  if (dot == std::wstring::npos || (name != std::wstring::npos && dot < name)) return {};
  return output.substr(0, dot) + L".LOG";
}

std::wstring OutputPartialPath(const std::wstring& output) { return output + L".part"; }

std::string PdfDistillerServerPath() { return platform::ExecutableDir() + "/libpdfdistiller.so"; }

platform::com::HRESULT EnsurePdfDistillerRegistered() {
  platform::com::CLSID clsid;
  if (SUCCEEDED(platform::com::CLSIDFromProgID(kDistillerProgId, &clsid)) ||
      SUCCEEDED(platform::com::CLSIDFromProgID(kDistillerProgIdVersioned, &clsid))) {
    return win::S_FALSE;
  }
  const std::string module = PdfDistillerServerPath();
  if (access(module.c_str(), R_OK) != 0) return win::S_FALSE;
  return platform::com::RegisterServer(module);
}
