// ktspoold's socket: the spooler's calls for accounts that do not
// administer the root.
//
// The socket (kSpoolerPipeName, under the run folder) is open to every local
// account. Each connection is served by a thread of its own, as the account
// the kernel reports for its peer (SO_PEERCRED): the calls run with that
// caller (caller.h), so jobs are owned by the account that submitted them and
// administration is refused to anybody but an administrator. Handles live in
// their connection; a connection that ends cancels the document it left open
// (a client that dies while printing leaves no part of a job behind) and
// closes its handles.
#pragma once

#include "platform/winerror.h"

namespace platform::spooler {

// Starts serving the socket on a thread of this process for as long as the
// process runs. ERROR_ACCESS_DENIED when another process serves it already.
win::DWORD StartRequestServer();

}  // namespace platform::spooler
