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
// closes its handles (session.h).
//
// No account may shut the others out. An account holds a few connections at
// most (AccountLimits); one more is answered ERROR_PIPE_BUSY (231) at once,
// before anything it sent is read, and closed. A request must arrive whole
// within a time limit, or its connection ends: a connection's first request
// counted from the connection, each later one from its first byte (between
// requests a client waits as long as it likes, as one holding a printer
// open does); the bytes that follow a request (a document's data, wire.h)
// must keep coming, each read finding some within the limit of the last. A
// request's buffer grows with the bytes that come, never to the length a
// client announces, and a document's data passes through a piece of
// wire::kStreamPiece bytes at most.
//
// Refused connections (an account's one too many) and connections the
// server ends for a request that broke the rules above are logged as the
// job pipes' refusals are: an account's first at once, the rest as a count
// a minute (refusal_log.h). A connection whose serving fails (an exception:
// memory ran out, a thread could not be made) ends alone, with a line that
// says why; the server and the other connections go on.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/spooler/session.h"
#include "platform/winerror.h"

namespace platform::spooler {

struct ServerOptions {
  std::chrono::milliseconds request_time_limit{10000};
  AccountLimits limits;
  // Writes an error line to the system's log; lines are dropped without it.
  // Called from any of the server's threads.
  std::function<void(const std::wstring& line)> log_error;
};

// Starts serving the socket on a thread of this process for as long as the
// process runs. ERROR_ACCESS_DENIED when another process serves it already.
[[nodiscard]] win::DWORD StartRequestServer(const ServerOptions& options = {});

}  // namespace platform::spooler
