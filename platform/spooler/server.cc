#include "platform/spooler/server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/pipe.h"
#include "platform/root.h"
#include "platform/spooler/caller.h"
#include "platform/spooler/remote.h"
#include "platform/spooler/wire.h"

namespace platform::spooler {
namespace {

using Clock = std::chrono::steady_clock;

// The accounts connected, each with what it holds.
class Accounts {
 public:
  explicit Accounts(const AccountLimits& limits) : limits_(limits) {}

  // The account's share, one more connection taken; null when the account
  // holds all the connections it may.
  std::shared_ptr<AccountShare> Connect(uid_t uid) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<AccountShare>& share = shares_[uid];
    if (!share) share = std::make_shared<AccountShare>(limits_);
    if (!share->Take(AccountShare::kConnection)) return nullptr;
    return share;
  }

  // Gives the connection back; an account that holds nothing more is
  // forgotten.
  void Disconnect(uid_t uid, std::shared_ptr<AccountShare> share) {
    share->Give(AccountShare::kConnection);
    std::lock_guard<std::mutex> lock(mutex_);
    share.reset();
    auto it = shares_.find(uid);
    if (it != shares_.end() && it->second.use_count() == 1) shares_.erase(it);
  }

 private:
  const AccountLimits limits_;
  std::mutex mutex_;
  std::map<uid_t, std::shared_ptr<AccountShare>> shares_;
};

// Reads one request within the time limit: a connection's first from
// `since`, a later one (no `since`) from its first byte, which may be
// awaited without limit. False at the end of the connection, on a failure,
// for a request too large, and when the time is up.
bool ReceiveRequest(PipeConnection& connection, std::chrono::milliseconds limit,
                    std::optional<Clock::time_point> since, std::string* request) {
  // Pieces of this size at most: a request grows as it comes.
  constexpr std::size_t kPiece = 256u << 10;
  wire::FrameReader reader(wire::kMaxRequest);
  while (!reader.complete()) {
    if (reader.too_large()) return false;
    if (reader.started() && !since) since = Clock::now();
    if (since) {
      const auto left = *since + limit - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      pollfd p{connection.WaitDescriptor(), POLLIN, 0};
      const int ready =
          poll(&p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
      if (ready < 0 && errno != EINTR) return false;
      if (ready <= 0) continue;
    }
    if (!reader.ReadFrom(connection, kPiece)) return false;
  }
  *request = reader.Take();
  return true;
}

void Serve(std::unique_ptr<PipeServer> instance, std::shared_ptr<AccountShare> share,
           std::shared_ptr<Accounts> accounts, std::chrono::milliseconds limit) {
  PipeConnection& connection = *instance->connection();
  const uid_t uid = connection.peer().uid;
  {
    const Caller caller = PeerCaller(connection.peer());
    ActingFor acting(caller);
    Session session(share);
    std::optional<Clock::time_point> since = Clock::now();
    std::string request;
    std::string answer;
    while (ReceiveRequest(connection, limit, since, &request)) {
      since.reset();
      if (!session.Answer(request, &answer) || !wire::SendFrame(connection, answer)) break;
    }
  }
  instance.reset();
  accounts->Disconnect(uid, std::move(share));
}

// An account that holds all the connections it may is told so before
// anything it sent is read. Never waits: the answer fits any socket's empty
// buffer, and the accepting thread must go on at once.
void Refuse(PipeConnection& connection) {
  wire::Writer answer;
  answer.U32(win::ERROR_PIPE_BUSY);
  wire::Writer frame;
  frame.Bytes(answer.data());
  send(connection.WaitDescriptor(), frame.data().data(), frame.data().size(),
       MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Existing roots made before others could pass through run/: the spooler's
// socket must be reachable, so the owner lets them through.
void OpenRunFolderToOthers() {
  struct stat st;
  const std::string run = RunPath();
  if (stat(run.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0 && st.st_uid == geteuid()) {
    chmod(run.c_str(), (st.st_mode & 07777) | S_IXOTH);
  }
}

PipeOptions SocketOptions() {
  PipeOptions options;
  options.type = PipeType::Byte;
  options.access = PipeAccess::LocalUsers;
  return options;
}

void Accept(std::unique_ptr<PipeServer> waiting, const ServerOptions& options) {
  auto accounts = std::make_shared<Accounts>(options.limits);
  for (;;) {
    const win::DWORD error = waiting->Connect();
    if (error != win::ERROR_SUCCESS) {
      waiting->Disconnect();
      // A client gone before it was served costs nothing; a failing socket
      // must not spin.
      if (error != win::ERROR_NO_DATA) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    const uid_t uid = waiting->connection()->peer().uid;
    std::shared_ptr<AccountShare> share = accounts->Connect(uid);
    if (!share) {
      Refuse(*waiting->connection());
      waiting->Disconnect();
      continue;
    }
    std::thread(Serve, std::move(waiting), std::move(share), accounts, options.request_time_limit)
        .detach();
    // The next instance; while all are taken, wait for one to end.
    while (PipeServer::Create(kSpoolerPipeName, SocketOptions(), &waiting) != win::ERROR_SUCCESS) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

}  // namespace

win::DWORD StartRequestServer(const ServerOptions& options) {
  std::unique_ptr<PipeServer> first;
  PipeOptions pipe_options = SocketOptions();
  pipe_options.first_instance = true;
  if (win::DWORD error = PipeServer::Create(kSpoolerPipeName, pipe_options, &first)) return error;
  OpenRunFolderToOthers();
  std::thread(Accept, std::move(first), options).detach();
  return win::ERROR_SUCCESS;
}

}  // namespace platform::spooler
