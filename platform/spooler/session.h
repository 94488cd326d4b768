// One connection's requests on ktspoold's socket (server.h): each request
// decoded, run as the spooler's call and answered.
//
// The socket is open to every local account, so what arrives is outside
// input. A request that does not parse ends its connection: a client of ours
// never sends one. And what an account may hold is bounded by what a
// printing client needs, counted over all its connections together, so that
// one account cannot take from the spooler what the others need: a few
// connections (the client keeps one a thread), a handle on each printer it
// uses, a document being spooled on some of them (each holds its data file
// open in ktspoold). Beyond that an open or a document's start fails with
// ERROR_NOT_ENOUGH_QUOTA (1816) and changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/lock.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/wire.h"

namespace platform::spooler {

struct AccountLimits {
  unsigned connections = 16;
  unsigned handles = 64;
  unsigned documents = 16;
  unsigned handles_per_connection = 32;
  unsigned documents_per_connection = 8;
};

// What one account holds through the socket at a time, over all its
// connections. Shared by the account's sessions and the server; safe from
// any thread.
class AccountShare {
 public:
  enum Kind { kConnection, kHandle, kDocument };

  explicit AccountShare(const AccountLimits& limits);
  AccountShare(const AccountShare&) = delete;
  AccountShare& operator=(const AccountShare&) = delete;

  const AccountLimits& limits() const { return limits_; }
  // One more of the kind: false, taking nothing, at the account's limit.
  [[nodiscard]] bool Take(Kind kind);
  // Gives back one that was taken.
  void Give(Kind kind);

 private:
  const AccountLimits limits_;
  Mutex mutex_;
  std::array<unsigned, 3> held_ GUARDED_BY(mutex_) = {};
};

class Session {
 public:
  // The calls run for the caller the thread acts for (caller.h): the server
  // makes that the connection's peer.
  explicit Session(std::shared_ptr<AccountShare> account);
  // A document still open was cut off and is cancelled (it must not print
  // in part); the handles are closed and given back.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The answer to one request; false when the request does not parse. What
  // the spooler's calls throw (std::bad_alloc) leaves it.
  [[nodiscard]] bool Answer(std::string_view request, std::string* answer);

 private:
  struct BadRequest {};

  std::string Dispatch(wire::Reader& r);
  // The handle the request names; Release also forgets it.
  PrinterHandle Handle(wire::Reader& r, bool release = false);
  // Whether one more handle / document may be opened, then bookkeeping of
  // what an open or a call on a handle changed.
  bool MayOpenHandle();
  std::uint32_t Keep(PrinterHandle handle);
  void Forget(PrinterHandle handle);
  bool MayStartDocument();
  void DocumentEnded();

  std::shared_ptr<AccountShare> account_;
  std::map<std::uint32_t, PrinterHandle> handles_;
  std::uint32_t last_ = 0;
  unsigned documents_ = 0;
};

}  // namespace platform::spooler
