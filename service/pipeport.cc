/*
 * Registers a named port with the local port monitor: success and ERROR_INVALID_PARAMETER both
 * return, and any other error throws Exception.
 */
#include "service/pipeport.h"

#include "common/exception.h"
#include "common/log.h"
#include "platform/spooler/spooler.h"

void AddPipePort(const std::wstring& name) {
  win::DWORD error = platform::spooler::AddPortEx(name, platform::spooler::kLocalPortMonitor);
  if (error == win::ERROR_SUCCESS) return;
  if (error == win::ERROR_INVALID_PARAMETER) {
    Log::Instance(false).Write(L"Reusing existing port " + name);
    return;
  }
  throw Exception(error, 122, L"upgrade_legacy_ports");
}
