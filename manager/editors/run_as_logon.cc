#include "manager/editors/run_as_logon.h"

#include "manager/seams/seams.h"

namespace manager {

std::wstring RunAsLogonRefusal(const std::wstring& account, const std::wstring& domain,
                               const std::wstring& password) {
  switch (CurrentSeams().logons->Check(account, domain, password)) {
    case win::ERROR_SUCCESS:
      return std::wstring();
    case win::ERROR_SERVICE_NOT_ACTIVE:
      return kRunAsServiceNotRunning;
    default:
      return kRunAsLogonRefused;
  }
}

}  // namespace manager
