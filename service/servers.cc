/*
 * Registers the two shipped in-process servers, the job object and the script engine, with a
 * com::Apartment held for each call. RegisterShippedServers registers each present module afresh
 * and raises only for the job object. EnsureShippedServersRegistered hands each ProgID and module
 * to com::EnsureServerRegistered and logs a failing HRESULT as an unsigned number instead of
 * raising.
 */
#include "service/servers.h"

#include <unistd.h>

#include "common/exception.h"
#include "common/log.h"
#include "ktjob/ijob.h"
#include "platform/com/activation.h"
#include "platform/text.h"
#include "platform/vbscript/activescript.h"

namespace com = platform::com;

namespace {

struct ShippedServer {
  const wchar_t* prog_id;
  std::string module;
};

ShippedServer JobServer() { return {L"ktjob.job", JobServerPath()}; }
ShippedServer ScriptEngine() { return {L"VBScript", com::VBScriptServerPath()}; }

// A module counts as present when this process can read it; a missing or unreadable file skips
// that server.
bool IsPresent(const ShippedServer& server) { return access(server.module.c_str(), R_OK) == 0; }

}  // namespace

void RegisterShippedServers() {
  com::Apartment apartment;
  const ShippedServer job = JobServer();
  if (IsPresent(job)) {
    com::HRESULT hr = com::RegisterServer(job.module);
    if (com::FAILED(hr)) throw Exception(static_cast<std::uint32_t>(hr), 110, L"service");
  }
  const ShippedServer engine = ScriptEngine();
  // The script engine's result is dropped, so its failure never stops the installation.
  if (IsPresent(engine)) (void)com::RegisterServer(engine.module);
}

void EnsureShippedServersRegistered() {
  com::Apartment apartment;
  for (const ShippedServer& server : {JobServer(), ScriptEngine()}) {
    com::HRESULT hr = com::EnsureServerRegistered({server.prog_id}, server.module);
    if (com::FAILED(hr)) {
      Log::Instance(false).Error(L"Cannot register " + platform::FromUtf8(server.module) +
                                 L": error " + std::to_wstring(static_cast<std::uint32_t>(hr)));
    }
  }
}
