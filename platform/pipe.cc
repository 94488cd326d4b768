#include "platform/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/error.h"
#include "platform/object_name.h"
#include "platform/root.h"

namespace platform {

// The process's server side of one pipe name.
struct PipeServer::Listener {
  std::string path;
  int listen_fd = -1;
  int lock_fd = -1;
  PipeType type = PipeType::Byte;
  PipeAccess access = PipeAccess::Administrators;
  unsigned instances = 0;  // guarded by the table's mutex
  dev_t dev = 0;
  ino_t ino = 0;

  ~Listener() {
    if (listen_fd >= 0) close(listen_fd);
    // Only our own socket is removed: another process may serve the name by now.
    struct stat st;
    if (!path.empty() && stat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino) {
      unlink(path.c_str());
    }
    if (lock_fd >= 0) close(lock_fd);
  }
};

namespace {

std::mutex& TableGuard() {
  static auto* guard = new std::mutex();
  return *guard;
}
std::map<std::string, std::weak_ptr<PipeServer::Listener>>& Table() {
  static auto* table = new std::map<std::string, std::weak_ptr<PipeServer::Listener>>();
  return *table;
}

int SocketType(PipeType type) { return type == PipeType::Message ? SOCK_SEQPACKET : SOCK_STREAM; }

bool Address(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

PeerCredentials Credentials(int fd) {
  PeerCredentials peer;
  struct ucred cred;
  socklen_t size = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0) {
    peer.pid = cred.pid;
    peer.uid = cred.uid;
    peer.gid = cred.gid;
  }
  return peer;
}

bool ServerTrusted(const PeerCredentials& peer) {
  if (MayUseObjects(peer.uid, peer.gid)) return true;
  struct stat st;
  return stat(RunPath().c_str(), &st) == 0 && st.st_uid == peer.uid;
}

void SetBuffers(int fd, std::size_t size) {
  if (size == 0) return;
  const int value = static_cast<int>(size);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &value, sizeof value);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &value, sizeof value);
}

void SetBlocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

// Starts serving a name in this process: takes the name's lock, replaces a
// stale socket and listens.
win::DWORD StartListener(const std::string& path, const PipeOptions& options,
                         std::shared_ptr<PipeServer::Listener>* result) {
  auto listener = std::make_shared<PipeServer::Listener>();
  listener->type = options.type;
  listener->access = options.access;
  const std::string lock_path = path + ".lock";
  listener->lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (listener->lock_fd < 0) return SetLastErrorFromErrno(errno);
  ApplyObjectAccess(listener->lock_fd);
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_len = 1;
  if (fcntl(listener->lock_fd, F_OFD_SETLK, &fl) != 0) {
    // Another process serves the name.
    return FailWith(errno == EAGAIN || errno == EACCES ? win::ERROR_ACCESS_DENIED
                                                       : ErrnoToWin32(errno));
  }
  // Holding the lock, any socket there is a dead server's.
  unlink(path.c_str());
  sockaddr_un address;
  if (!Address(path, &address)) return FailWith(win::ERROR_FILENAME_EXCED_RANGE);
  listener->listen_fd = socket(AF_UNIX, SocketType(options.type) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener->listen_fd < 0) return SetLastErrorFromErrno(errno);
  if (bind(listener->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return SetLastErrorFromErrno(errno);
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    listener->dev = st.st_dev;
    listener->ino = st.st_ino;
  }
  listener->path = path;
  // The run folder (owner and group only) keeps others out while the mode
  // is being set.
  if (options.access == PipeAccess::LocalUsers) {
    chmod(path.c_str(), 0666);
  } else {
    ApplyObjectAccess(path);
  }
  // A client finding the queue full is told the pipe is busy: a queue as
  // long as the system allows keeps that for servers that truly lag.
  if (listen(listener->listen_fd, SOMAXCONN) != 0) return SetLastErrorFromErrno(errno);
  *result = std::move(listener);
  return win::ERROR_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// PipeConnection

PipeConnection::~PipeConnection() { close(fd_); }

bool PipeConnection::Read(void* buffer, std::size_t size, std::size_t* count) {
  *count = 0;
  for (;;) {
    iovec io{buffer, size};
    msghdr message = {};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    const ssize_t n = recvmsg(fd_, &message, MSG_CMSG_CLOEXEC);
    if (n > 0) {
      *count = static_cast<std::size_t>(n);
      if (message.msg_flags & MSG_TRUNC) {
        SetLastError(win::ERROR_MORE_DATA);
        return false;
      }
      return true;
    }
    if (n == 0) {
      // A message pipe can carry an empty message; an empty message and the
      // end look alike to recvmsg, so the end is told by the hang-up.
      if (type_ == PipeType::Message && !PeerClosed()) return true;
      SetLastError(win::ERROR_BROKEN_PIPE);
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      SetLastError(win::ERROR_NO_DATA);
      return false;
    }
    SetLastError(errno == ECONNRESET ? win::ERROR_BROKEN_PIPE : ErrnoToWin32(errno));
    return false;
  }
}

bool PipeConnection::Write(const void* data, std::size_t size, std::size_t* count) {
  *count = 0;
  const char* bytes = static_cast<const char*>(data);
  const int flags = MSG_NOSIGNAL | (nonblocking_ ? MSG_DONTWAIT : 0);
  do {
    const ssize_t n = send(fd_, bytes + *count, size - *count, flags);
    if (n >= 0) {
      *count += static_cast<std::size_t>(n);
      if (type_ == PipeType::Message) return true;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return true;  // non-blocking and full: nothing more now
    SetLastError(errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN ? win::ERROR_NO_DATA
                                                                             : ErrnoToWin32(errno));
    return false;
  } while (*count < size);
  return true;
}

bool PipeConnection::WriteFromFile(int file, std::size_t size, std::size_t* count) {
  *count = 0;
  // sendfile has no MSG_NOSIGNAL: a vanished peer raises SIGPIPE, which is
  // held back here and taken away again so that it never ends the process.
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t n;
  do {
    n = sendfile(fd_, file, nullptr, size);
  } while (n < 0 && errno == EINTR);
  const int error = n < 0 ? errno : 0;
  if (error == EPIPE && !was_pending) {
    const timespec now{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (n >= 0) {
    *count = static_cast<std::size_t>(n);
    return true;
  }
  if (error == EINVAL || error == ENOSYS) {
    SetLastError(win::ERROR_NOT_SUPPORTED);
  } else {
    SetLastError(error == EPIPE || error == ECONNRESET || error == ENOTCONN ? win::ERROR_NO_DATA
                                                                           : ErrnoToWin32(error));
  }
  return false;
}

bool PipeConnection::PeerClosed() const {
  if (type_ == PipeType::Byte) {
    char byte;
    ssize_t n;
    do {
      n = recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n == 0 || (n < 0 && errno != EAGAIN);
  }
  // A message pipe reads an empty message and the end alike; the hang-up
  // with nothing queued tells the end.
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, 0) != 1 || !(p.revents & (POLLHUP | POLLERR))) return false;
  int queued = 0;
  return ioctl(fd_, FIONREAD, &queued) != 0 || queued == 0;
}

bool PipeConnection::TryClaim() {
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

namespace {

// How long a blocking connect may wait for room in the server's queue (the
// socket's send time-out, which the kernel applies to that wait); 0: no
// limit.
void SetConnectWait(int fd, win::DWORD wait_ms) {
  timeval limit{static_cast<time_t>(wait_ms / 1000), static_cast<suseconds_t>(wait_ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

}  // namespace

win::DWORD PipeConnect(std::wstring_view name, const PipeOptions& options,
                       std::unique_ptr<PipeConnection>* connection, win::DWORD wait_ms) {
  std::string path;
  if (const win::DWORD error = ObjectPath(ObjectKind::Pipe, name, &path)) return FailWith(error);
  sockaddr_un address;
  if (!Address(path, &address)) return FailWith(win::ERROR_FILENAME_EXCED_RANGE);
  // Without a wait the connect must not block: a non-blocking socket finds
  // a full queue at once.
  const int fd =
      socket(AF_UNIX, SocketType(options.type) | SOCK_CLOEXEC | (wait_ms == 0 ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return SetLastErrorFromErrno(errno);
  if (wait_ms != 0) SetConnectWait(fd, wait_ms);
  int result;
  do {
    result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // A connect that waited starts its wait afresh when made again: the
    // caller, who knows how long it may still wait, decides.
  } while (result != 0 && errno == EINTR && wait_ms == 0);
  if (result != 0) {
    const int e = errno;
    close(fd);
    switch (e) {
      case ENOENT:
      case ECONNREFUSED: return FailWith(win::ERROR_FILE_NOT_FOUND);
      case EINTR:
      case EAGAIN: return FailWith(win::ERROR_PIPE_BUSY);
      case EPROTOTYPE: return FailWith(win::ERROR_INVALID_PARAMETER);
      case EACCES:
      case EPERM: return FailWith(win::ERROR_ACCESS_DENIED);
      default: return SetLastErrorFromErrno(e);
    }
  }
  const PeerCredentials server = Credentials(fd);
  if (!ServerTrusted(server)) {
    close(fd);
    return FailWith(win::ERROR_ACCESS_DENIED);
  }
  SetBuffers(fd, options.buffer_size);
  // The connect's wait limit would otherwise bound every later write.
  if (wait_ms != 0) SetConnectWait(fd, 0);
  SetBlocking(fd, !options.nonblocking);
  connection->reset(new PipeConnection(fd, options.type, options.nonblocking, server));
  return win::ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------
// PipeServer

win::DWORD PipeServer::Create(std::wstring_view name, const PipeOptions& options,
                              std::unique_ptr<PipeServer>* server) {
  std::string path;
  if (const win::DWORD error = ObjectPath(ObjectKind::Pipe, name, &path)) return FailWith(error);
  PrepareRunFolder();
  std::lock_guard<std::mutex> lock(TableGuard());
  std::shared_ptr<Listener> listener = Table()[path].lock();
  if (listener) {
    if (options.first_instance) return FailWith(win::ERROR_ACCESS_DENIED);
    if (listener->instances >= options.max_instances) return FailWith(win::ERROR_PIPE_BUSY);
    if (listener->type != options.type || listener->access != options.access) {
      return FailWith(win::ERROR_ACCESS_DENIED);
    }
  } else {
    if (options.max_instances == 0) return FailWith(win::ERROR_INVALID_PARAMETER);
    if (const win::DWORD error = StartListener(path, options, &listener)) {
      Table().erase(path);
      return error;
    }
    Table()[path] = listener;
  }
  ++listener->instances;
  server->reset(new PipeServer(std::move(listener), options.nonblocking));
  return win::ERROR_SUCCESS;
}

PipeServer::~PipeServer() {
  connection_.reset();
  std::lock_guard<std::mutex> lock(TableGuard());
  const std::string path = listener_->path;
  --listener_->instances;
  listener_.reset();
  auto it = Table().find(path);
  if (it != Table().end() && it->second.expired()) Table().erase(it);
}

bool PipeServer::AcceptOne(win::DWORD* error) {
  *error = win::ERROR_SUCCESS;
  for (;;) {
    const int fd = accept4(listener_->listen_fd, nullptr, nullptr,
                           SOCK_CLOEXEC | (nonblocking_ ? SOCK_NONBLOCK : 0));
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN) *error = SetLastErrorFromErrno(errno);
      return false;
    }
    const PeerCredentials peer = Credentials(fd);
    if (listener_->access == PipeAccess::Administrators && !MayUseObjects(peer.uid, peer.gid)) {
      close(fd);  // refused unread; keep listening
      continue;
    }
    connection_.reset(new PipeConnection(fd, listener_->type, nonblocking_, peer));
    return true;
  }
}

win::DWORD PipeServer::Connect() {
  if (connection_) {
    if (connection_->PeerClosed()) return FailWith(win::ERROR_NO_DATA);
    return FailWith(ERROR_PIPE_CONNECTED);
  }
  for (;;) {
    win::DWORD error;
    if (AcceptOne(&error)) {
      if (connection_->PeerClosed()) return FailWith(win::ERROR_NO_DATA);
      return win::ERROR_SUCCESS;
    }
    if (error != win::ERROR_SUCCESS) return error;
    if (nonblocking_) return FailWith(ERROR_PIPE_LISTENING);
    pollfd p{listener_->listen_fd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) return SetLastErrorFromErrno(errno);
  }
}

void PipeServer::Disconnect() { connection_.reset(); }

int PipeServer::WaitDescriptor() const {
  return connection_ ? connection_->WaitDescriptor() : listener_->listen_fd;
}

bool PipeServer::TryClaim() {
  if (connection_) return true;
  win::DWORD error;
  return AcceptOne(&error);
}

}  // namespace platform
