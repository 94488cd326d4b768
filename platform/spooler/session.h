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
#include <vector>

#include "platform/file.h"
#include "platform/lock.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/wire.h"

namespace platform::spooler {

// The bytes that follow a request on its connection (a document's data,
// wire.h), read as the session takes them.
class FollowingBytes {
 public:
  virtual ~FollowingBytes() = default;
  // Reads at least one and at most size of them; false when none come
  // (the connection ended, or they stopped coming).
  [[nodiscard]] virtual bool Read(char* buffer, std::size_t size, std::size_t* count) = 0;
};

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

  enum class Served {
    kAnswered,
    // The request does not parse, or carries a descriptor it may not.
    kRefused,
    // The bytes that were to follow the request stopped coming.
    kCutOff,
  };
  // The answer to one request, which came with the descriptors `attached`
  // and is followed by `following`. A document's data is written as it
  // comes, each piece in turn checked against the room on the disk as
  // WritePrinter checks it; after a failure the rest is read and dropped,
  // so that the connection stays in step, and the answer is the failure. A
  // descriptor handed for WritePrinterFromFile is read only when root may
  // read it for the account (ReadableForPeer); ERROR_INVALID_HANDLE
  // otherwise. What the spooler's calls throw (std::bad_alloc) leaves it.
  [[nodiscard]] Served Answer(std::string_view request, std::vector<FileHandle> attached,
                              FollowingBytes& following, std::string* answer);

 private:
  struct BadRequest {};
  struct CutOff {};

  std::string Dispatch(wire::Reader& r, std::vector<FileHandle>& attached,
                       FollowingBytes& following);
  // Writes the `size` bytes that follow the request to the handle's
  // document: the first failure.
  DWORD TakeStream(PrinterHandle handle, std::uint64_t size, FollowingBytes& following);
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
