#include "common/helddata.h"

#include "common/exception.h"
#include "common/log.h"
#include "platform/spooler/service_holdings.h"
#include "platform/text.h"

namespace {

void LogFailure(const std::wstring& what, const std::wstring& file, win::DWORD error) {
  try {
    Log::Instance().Error(what + file + L": " + SystemErrorText(error));
  } catch (...) {
  }
}

}  // namespace

bool ChargeHeldData(const std::wstring& file, std::uint64_t at, const std::wstring& account,
                    std::uint64_t bytes) {
  const win::DWORD error = platform::spooler::HoldForAccount(platform::ToUtf8(file), at, account, bytes);
  if (error == win::ERROR_SUCCESS) return true;
  LogFailure(L"The disk share could not count the data held in ", file, error);
  return false;
}

void ReleaseHeldData(const std::wstring& file) {
  const win::DWORD error = platform::spooler::ReleaseHeldFile(platform::ToUtf8(file));
  if (error != win::ERROR_SUCCESS) {
    LogFailure(L"The disk share could not let go of the data held in ", file, error);
  }
}

void ForgetVanishedHeldData() {
  const win::DWORD error = platform::spooler::ForgetVanishedHoldings();
  if (error != win::ERROR_SUCCESS) {
    LogFailure(L"The disk share could not look over the data held in ", L"the spool folder", error);
  }
}
