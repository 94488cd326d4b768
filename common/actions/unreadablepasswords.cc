#include "common/actions/unreadablepasswords.h"

#include <mutex>
#include <set>
#include <string>

#include "common/actions/accumulate.h"
#include "common/actions/actionlist.h"
#include "common/actions/actionlog.h"
#include "common/actions/conditional.h"
#include "common/actions/failover.h"
#include "common/actions/loadbalancing.h"
#include "common/actions/runas.h"
#include "common/actions/sendmail.h"
#include "platform/secret.h"

namespace {

// The actions already named in this process.
class Reported {
 public:
  // True the first time an action is named.
  bool First(const std::wstring& key) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return keys_.insert(key).second;
  }

 private:
  std::mutex mutex_;
  std::set<std::wstring> keys_;
};

Reported& AlreadyReported() {
  static auto* reported = new Reported();
  return *reported;
}

void Check(const IActionObject& action, const std::wstring& label);

void CheckAll(const Actions& children, const std::wstring& label) {
  for (const ActionPtr& child : children.children()) {
    if (child) Check(*child, label);
  }
}

// The action's stored password, or null for an action without one.
const SealedPassword* StoredPasswordOf(const IActionObject& action) {
  if (const auto* run_as = dynamic_cast<const RunAs*>(&action)) return &run_as->StoredPassword();
  if (const auto* mail = dynamic_cast<const SendMail*>(&action)) return &mail->StoredPassword();
  return nullptr;
}

// Why the password cannot be opened: a key that does not open it means the
// administrator must enter it again; a key that cannot be read is the
// machine's problem, not the password's, and is named as it is.
std::wstring Reason(const SealedPassword& password) {
  if (password.OpenError() == platform::NTE_BAD_KEY_STATE) {
    return L"cannot be opened with this machine's key; enter it again.";
  }
  return L"cannot be opened: " + password.Failure();
}

// The children of the grouping actions; the wrapped action of a Conditional.
void CheckNested(const IActionObject& action, const std::wstring& label) {
  if (const auto* list = dynamic_cast<const ActionList*>(&action)) {
    CheckAll(list->children(), label);
  } else if (const auto* run_as = dynamic_cast<const RunAs*>(&action)) {
    CheckAll(run_as->children(), label);
  } else if (const auto* accumulate = dynamic_cast<const Accumulate*>(&action)) {
    CheckAll(accumulate->children(), label);
  } else if (const auto* failover = dynamic_cast<const FailOver*>(&action)) {
    CheckAll(failover->children(), label);
  } else if (const auto* balancing = dynamic_cast<const LoadBalancing*>(&action)) {
    CheckAll(balancing->children(), label);
  } else if (const auto* conditional = dynamic_cast<const Conditional*>(&action)) {
    if (conditional->Action()) Check(*conditional->Action(), label);
  }
}

void Check(const IActionObject& action, const std::wstring& label) {
  const SealedPassword* password = StoredPasswordOf(action);
  if (password != nullptr && password->Unreadable()) {
    const std::wstring line = L"The password of the " + action.GetName() + L" action \"" +
                              action.GetSummary() + L"\" in \"" + label + L"\" " +
                              Reason(*password);
    if (AlreadyReported().First(line)) ActionLog().Error(line);
  }
  CheckNested(action, label);
}

}  // namespace

void LogUnreadablePasswords(const ActionList& list) { CheckAll(list.children(), list.Label()); }
