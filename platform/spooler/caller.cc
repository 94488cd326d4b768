#include "platform/spooler/caller.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/object_name.h"
#include "platform/root.h"
#include "platform/text.h"

namespace platform::spooler {
namespace {

thread_local const Caller* t_acting_for = nullptr;

std::wstring AccountName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return FromUtf8(found->pw_name);
  }
  return FromUtf8(std::to_string(uid));
}

// The state root's owner is the service account. A root that does not exist
// yet has no owner: whoever creates it will be.
bool OwnsRootOrNone(uid_t uid) {
  struct stat st;
  if (stat(RootPath().c_str(), &st) != 0) return true;
  return st.st_uid == uid;
}

bool ProcessInAdministratorsGroup() {
  const gid_t group = AdministratorsGroupId();
  if (group == static_cast<gid_t>(-1)) return false;
  if (getegid() == group) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[i] == group) return true;
  }
  return false;
}

}  // namespace

bool AdministersRoot() {
  const uid_t self = geteuid();
  return self == 0 || ProcessInAdministratorsGroup() || OwnsRootOrNone(self);
}

const Caller& CurrentCaller() {
  if (t_acting_for != nullptr) return *t_acting_for;
  // The account is looked at on every call: a thread may impersonate another
  // account (its own credentials), and tests change the root between calls.
  // Its name is looked up once for each account the thread runs as, since a
  // lookup reads the account files and the spooler asks on every call.
  thread_local Caller self;
  thread_local uid_t named = static_cast<uid_t>(-1);
  const uid_t account = geteuid();
  if (account != named || self.user_name.empty()) {
    self.user_name = AccountName(account);
    named = account;
  }
  self.administrator = AdministersRoot();
  return self;
}

Caller PeerCaller(const PeerCredentials& peer) {
  Caller caller;
  caller.user_name = AccountName(peer.uid);
  caller.administrator =
      MayUseObjects(peer.uid, peer.gid) || (peer.uid != static_cast<uid_t>(-1) && OwnsRootOrNone(peer.uid));
  return caller;
}

Caller NamedCaller(const std::wstring& user_name) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwnam_r(ToUtf8(user_name).c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return Caller{user_name, false};
  }
  PeerCredentials account;
  account.uid = found->pw_uid;
  account.gid = found->pw_gid;
  Caller caller = PeerCaller(account);
  caller.user_name = user_name;
  return caller;
}

ActingFor::ActingFor(const Caller& caller) : previous_(t_acting_for) { t_acting_for = &caller; }

ActingFor::~ActingFor() { t_acting_for = previous_; }

bool ViaServer() { return t_acting_for == nullptr && !AdministersRoot(); }

}  // namespace platform::spooler
