/*
 * Keeps, per thread, the last refused path with its owner and reason: RefusePath sets it while
 * failing with ERROR_ACCESS_DENIED, TakeRefusal hands it over once, and RefusalText renders it.
 */
#include "platform/output_refusal.h"

#include <pwd.h>

#include <utility>
#include <vector>

#include "platform/error.h"

namespace platform {
namespace {

thread_local std::optional<Refusal> t_refusal;

std::string AccountName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  // An owner with no password entry, or a failed lookup, is shown by number, e.g. "user id 1001".
  return "user id " + std::to_string(uid);
}

}  // namespace

bool RefusePath(std::string path, uid_t owner, std::string reason) {
  t_refusal = Refusal{std::move(path), owner, std::move(reason)};
  return Fail(win::ERROR_ACCESS_DENIED);
}

void ForgetRefusal() { t_refusal.reset(); }

// The note is cleared as it is taken, so a second call returns nullopt.
std::optional<Refusal> TakeRefusal() { return std::exchange(t_refusal, std::nullopt); }

std::string RefusalText(const Refusal& refusal) {
  return refusal.path + ", owned by " + AccountName(refusal.owner) + ": it " + refusal.reason;
}

}  // namespace platform
