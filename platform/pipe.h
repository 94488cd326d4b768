// Named pipes as Unix-domain sockets.
//
// A pipe keeps its Windows name in data ("\\.\pipe\kestrunepipe",
// "\\.\pipe\com.kestrune.port\" + printer name); object_name.h maps it to a
// socket under the run folder. Byte pipes are stream sockets (job data);
// message pipes are SOCK_SEQPACKET sockets, so each write arrives as one
// message (the log feed's 512-byte lines).
//
// Server side: a process serves a name through one listening socket, shared
// by all the PipeServer instances it creates for that name, whose queue of
// clients waiting to be taken is as long as the system allows; a lock file
// beside the socket, held while the process serves the name, tells a live
// server from a socket left by a dead one. Each PipeServer instance takes one
// client at a time: Connect accepts it, Disconnect lets it go, as Windows'
// ConnectNamedPipe and DisconnectNamedPipe do for a pipe instance.
//
// Access: peers are checked with SO_PEERCRED. An administrators' pipe takes
// only the service account, root and members of the administrators' group
// (MayUseObjects); a connection from anyone else is closed unread and the
// instance goes on listening. A local users' pipe (the job pipes, which every
// local account may print to) takes any local peer. A client, in turn,
// accepts only a server run by root, by the account owning the run folder,
// or one that MayUseObjects allows.
//
// Signals: every send passes MSG_NOSIGNAL, so a vanished peer is an error
// (ERROR_NO_DATA), never a SIGPIPE.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/wait.h"
#include "platform/winerror.h"

namespace platform {

// Windows pipe states reported by Connect.
inline constexpr win::DWORD ERROR_PIPE_CONNECTED = 535;
inline constexpr win::DWORD ERROR_PIPE_LISTENING = 536;

enum class PipeType { Byte, Message };
enum class PipeAccess { Administrators, LocalUsers };

struct PipeOptions {
  PipeType type = PipeType::Byte;
  PipeAccess access = PipeAccess::Administrators;
  // Fail with ERROR_ACCESS_DENIED when the name is served already, by this
  // or another process (FILE_FLAG_FIRST_PIPE_INSTANCE).
  bool first_instance = false;
  // Instances this process may hold of the name; one more gives
  // ERROR_PIPE_BUSY.
  unsigned max_instances = 255;
  // PIPE_NOWAIT: Connect never waits, and a write that finds the reader's
  // buffer full writes nothing instead of waiting (a slow reader never
  // stalls the writer).
  bool nonblocking = false;
  // Socket buffer size hint in bytes; 0 keeps the system's.
  std::size_t buffer_size = 0;
};

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
};

// One connected end of a pipe: the client's, or the one a server accepted.
class PipeConnection final : public Waitable {
 public:
  ~PipeConnection();
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  // Reads what has arrived, up to size bytes (a message pipe: one message),
  // waiting for data unless the end is non-blocking. False with the last
  // error: ERROR_BROKEN_PIPE when the peer has closed and nothing is left
  // (*count 0); ERROR_MORE_DATA when a message was longer than the buffer
  // (its first size bytes are in the buffer, the rest is dropped);
  // ERROR_NO_DATA on a non-blocking end with nothing to read.
  [[nodiscard]] bool Read(void* buffer, std::size_t size, std::size_t* count);
  // Writes all bytes (a message pipe: one message). False with
  // ERROR_NO_DATA when the peer has closed its end. A non-blocking end that
  // finds no room writes nothing and reports success with *count 0.
  [[nodiscard]] bool Write(const void* data, std::size_t size, std::size_t* count);
  // A byte pipe's bulk write: sends up to size bytes of the file from its
  // current position, which advances, moved by the kernel without passing
  // through this process. *count 0 with success at the end of the file.
  // Errors as for Write; ERROR_NOT_SUPPORTED when nothing was sent because
  // the kernel cannot send this file this way (then Write must do).
  [[nodiscard]] bool WriteFromFile(int file, std::size_t size, std::size_t* count);
  // True when the peer has closed its end and no data is left to read.
  bool PeerClosed() const;

  const PeerCredentials& peer() const { return peer_; }

  int WaitDescriptor() const override { return fd_; }
  // Signalled when data is there to read or the peer has closed.
  bool TryClaim() override;

 private:
  friend class PipeServer;
  friend win::DWORD PipeConnect(std::wstring_view, const PipeOptions&,
                                std::unique_ptr<PipeConnection>*, win::DWORD);
  PipeConnection(int fd, PipeType type, bool nonblocking, PeerCredentials peer)
      : fd_(fd), type_(type), nonblocking_(nonblocking), peer_(peer) {}

  int fd_;
  PipeType type_;
  bool nonblocking_;
  PeerCredentials peer_;
};

// Opens the client end of a served pipe. ERROR_INVALID_NAME for a bad name;
// ERROR_FILE_NOT_FOUND when nobody serves it; ERROR_PIPE_BUSY when the
// server's queue of clients waiting to be taken is full and stays full for
// wait_ms (0: not waiting; the kernel wakes the waiter as soon as there is
// room; a signal ends the wait early with ERROR_PIPE_BUSY too);
// ERROR_ACCESS_DENIED when the socket may not be opened or the server is not
// trusted; ERROR_INVALID_PARAMETER when options.type does not match the
// pipe's type.
[[nodiscard]] win::DWORD PipeConnect(std::wstring_view name, const PipeOptions& options,
                                     std::unique_ptr<PipeConnection>* connection,
                                     win::DWORD wait_ms = 0);

// One server instance of a named pipe.
class PipeServer final : public Waitable {
 public:
  // Creates an instance. ERROR_INVALID_NAME; ERROR_FILENAME_EXCED_RANGE;
  // ERROR_ACCESS_DENIED when first_instance is asked and the name is served
  // already, or when another process serves it; ERROR_PIPE_BUSY beyond
  // max_instances. Instances of one name must agree on type and access.
  [[nodiscard]] static win::DWORD Create(std::wstring_view name, const PipeOptions& options,
                                         std::unique_ptr<PipeServer>* server);
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // Takes a client for this instance. ERROR_SUCCESS: a client was accepted
  // now (for a blocking instance, after waiting for one);
  // ERROR_PIPE_CONNECTED: a client is connected already; ERROR_NO_DATA: the
  // connected client has closed its end without leaving data (Disconnect
  // before the next client); ERROR_PIPE_LISTENING: non-blocking instance and
  // no client waiting.
  [[nodiscard]] win::DWORD Connect();
  // Drops the client, if any; unread data is discarded.
  void Disconnect();

  // The connected client's end; null when none.
  PipeConnection* connection() { return connection_.get(); }

  // Waiting on an instance that is not connected ends when a client has been
  // accepted (the claim accepts it); a connected instance is signalled.
  int WaitDescriptor() const override;
  bool TryClaim() override;

  struct Listener;

 private:
  PipeServer(std::shared_ptr<Listener> listener, bool nonblocking)
      : listener_(std::move(listener)), nonblocking_(nonblocking) {}
  // Accepts one waiting, permitted client without blocking; false when none.
  [[nodiscard]] bool AcceptOne(win::DWORD* error);

  std::shared_ptr<Listener> listener_;
  bool nonblocking_;
  std::unique_ptr<PipeConnection> connection_;
};

}  // namespace platform
