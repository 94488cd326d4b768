#include "manager/seams/system_seams.h"

#include <unistd.h>

#include "common/scriptsite.h"
#include "common/settings.h"
#include "ktjob/ijob.h"
#include "platform/account.h"
#include "platform/com/activation.h"
#include "platform/logon_request.h"

namespace com = platform::com;

namespace manager {
namespace {

class ConfigurationFile final : public IConfigurationStore {
 public:
  void Load(Settings& settings) override { settings.Load(); }
  void SaveAndNotify(const Settings& settings) override { settings.SaveAndNotify(); }
};

class NoDrives final : public IDriveProvider {
 public:
  bool IsRemote(const std::wstring&) override { return false; }
  std::optional<std::wstring> RemoteName(const std::wstring&) override { return std::nullopt; }
};

class ScriptHostChecker final : public IScriptChecker {
 public:
  void CheckSyntax(const std::wstring& code, const std::wstring& language) override {
    const com::Apartment apartment;
    const com::ComPtr<ScriptSite> site(ScriptSite::Create());
    // Without the job object the script is still parsed, only without
    // "JobInfo"; so a failure to create it is no reason to refuse.
    com::ComPtr<Ijob> job;
    (void)com::CreateObject(kJobProgId, IID_Ijob, job.PutVoid());
    site->Run(code, language, job.Get(), nullptr, true);
  }
};

class PamOrServiceLogonCheck final : public ILogonCheck {
 public:
  win::DWORD Check(const std::wstring& user, const std::wstring& domain,
                   const std::wstring& password) override {
    if (geteuid() != 0) return platform::RequestLogonCheck(user, domain, password);
    platform::Account account;
    return platform::LogonUser(user, domain, password, &account);
  }
};

}  // namespace

IConfigurationStore& SystemConfigurationStore() {
  static ConfigurationFile store;
  return store;
}

IDriveProvider& NoNetworkDrives() {
  static NoDrives drives;
  return drives;
}

IScriptChecker& SystemScriptChecker() {
  static ScriptHostChecker checker;
  return checker;
}

ILogonCheck& SystemLogonCheck() {
  static PamOrServiceLogonCheck check;
  return check;
}

}  // namespace manager
