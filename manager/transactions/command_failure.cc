#include "manager/transactions/command_failure.h"

#include "common/exception.h"

namespace manager {

std::optional<std::wstring> FailureOf(const std::function<void()>& command,
                                      const std::wstring& unknown) {
  try {
    command();
    return std::nullopt;
  } catch (const Exception& e) {
    return e.Message();
  } catch (...) {
    return unknown;
  }
}

}  // namespace manager
