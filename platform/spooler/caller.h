// On whose behalf the spooler acts.
//
// Every local account may print, list printers and see and control its own
// jobs; administering printers, ports, monitors, drivers, the default printer
// and other accounts' jobs is for administrators: root, the account that owns
// the state root (the service account) and members of the administrators'
// group (AdministratorsGroup()).
//
// Only administrators open the spooler's store. Any other process reaches the
// spooler through ktspoold's socket (server.h), and ktspoold serves each
// request as its peer: the account the kernel reports for the connection
// (SO_PEERCRED), never a name the client sends. So a job's owner is always
// the account that submitted it.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/pipe.h"

namespace platform::spooler {

struct Caller {
  std::wstring user_name;  // the account's name, or its number when it has none
  bool administrator = false;
};

// The caller the spooler's calls on this thread act for: the peer being
// served (ActingFor), otherwise the calling thread's own account.
const Caller& CurrentCaller();

// Whether the calling thread's account administers the current root and so
// works on the store itself (a root that does not exist yet is its to create).
bool AdministersRoot();

// The caller a connected peer stands for.
Caller PeerCaller(const PeerCredentials& peer);
// The caller an account's name stands for; a name the machine does not
// know is no administrator.
Caller NamedCaller(const std::wstring& user_name);

// While it lives, the spooler's calls on this thread act for the caller.
class ActingFor {
 public:
  explicit ActingFor(const Caller& caller);
  ~ActingFor();
  ActingFor(const ActingFor&) = delete;
  ActingFor& operator=(const ActingFor&) = delete;

 private:
  const Caller* previous_;
};

// Whether this thread's spooler calls go to ktspoold rather than the store:
// in a process that does not administer the root, unless it serves a peer.
bool ViaServer();

}  // namespace platform::spooler
