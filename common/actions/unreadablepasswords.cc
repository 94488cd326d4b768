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

bool PasswordUnreadable(const IActionObject& action) {
  if (const auto* run_as = dynamic_cast<const RunAs*>(&action)) return run_as->PasswordUnreadable();
  if (const auto* mail = dynamic_cast<const SendMail*>(&action)) return mail->PasswordUnreadable();
  return false;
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
  if (PasswordUnreadable(action)) {
    const std::wstring line = L"The password of the " + action.GetName() + L" action \"" +
                              action.GetSummary() + L"\" in \"" + label +
                              L"\" cannot be opened with this machine's key; enter it again.";
    if (AlreadyReported().First(line)) ActionLog().Error(line);
  }
  CheckNested(action, label);
}

}  // namespace

void LogUnreadablePasswords(const ActionList& list) { CheckAll(list.children(), list.Label()); }
