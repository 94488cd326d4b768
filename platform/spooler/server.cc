#include "platform/spooler/server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/lock.h"
#include "platform/pipe.h"
#include "platform/refusal_log.h"
#include "platform/root.h"
#include "platform/text.h"
#include "platform/wait.h"
#include "platform/spooler/caller.h"
#include "platform/spooler/fault_injection.h"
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
    MutexLock lock(mutex_);
    std::shared_ptr<AccountShare>& share = shares_[uid];
    if (!share) share = std::make_shared<AccountShare>(limits_);
    if (!share->Take(AccountShare::kConnection)) return nullptr;
    return share;
  }

  // Gives the connection back; an account that holds nothing more is
  // forgotten.
  void Disconnect(uid_t uid, std::shared_ptr<AccountShare> share) {
    share->Give(AccountShare::kConnection);
    MutexLock lock(mutex_);
    share.reset();
    auto it = shares_.find(uid);
    if (it != shares_.end() && it->second.use_count() == 1) shares_.erase(it);
  }

 private:
  const AccountLimits limits_;
  Mutex mutex_;
  // An account's share lives while the account is connected: the map's
  // own reference and those of its connections.
  std::map<uid_t, std::shared_ptr<AccountShare>> shares_ GUARDED_BY(mutex_);
};

// How a connection's wait for its next request ended.
enum class Received { kRequest, kEnded, kBroken };

// Waits until the connection has something to read, until `deadline`:
// false when the time is up first.
bool ReadableBy(PipeConnection& connection, Clock::time_point deadline) {
  for (;;) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    pollfd p{connection.WaitDescriptor(), POLLIN, 0};
    const int ready =
        poll(&p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    if (ready != 0 && (ready > 0 || errno != EINTR)) return true;
  }
}

// Reads one request within the time limit, with the descriptors that came
// with it: a connection's first from `since`, a later one (no `since`) from
// its first byte, which may be awaited without limit. kEnded at the end of
// the connection or on a failure; kBroken for a request too large, and when
// the time is up.
Received ReceiveRequest(PipeConnection& connection, std::chrono::milliseconds limit,
                        std::optional<Clock::time_point> since, std::string* request,
                        std::vector<FileHandle>* attached) {
  // Pieces of this size at most: a request grows as it comes.
  constexpr std::size_t kPiece = 256u << 10;
  wire::FrameReader reader(wire::kMaxRequest);
  while (!reader.complete()) {
    if (reader.too_large()) return Received::kBroken;
    if (reader.started() && !since) since = Clock::now();
    if (since && !ReadableBy(connection, *since + limit)) return Received::kBroken;
    if (!reader.ReadFrom(connection, kPiece)) return Received::kEnded;
  }
  *request = reader.Take();
  *attached = reader.TakeAttached();
  return Received::kRequest;
}

// The bytes that follow a request, read straight from the connection: each
// read must find some within the time limit of the last, so a document's
// data may take as long as it needs while it keeps coming.
class ConnectionBytes final : public FollowingBytes {
 public:
  ConnectionBytes(PipeConnection& connection, std::chrono::milliseconds limit)
      : connection_(connection), limit_(limit) {}

  bool Read(char* buffer, std::size_t size, std::size_t* count) override {
    if (!ReadableBy(connection_, Clock::now() + limit_)) {
      late_ = true;
      return false;
    }
    return connection_.Read(buffer, size, count) && *count > 0;
  }
  // Whether the bytes stopped coming while the connection stayed open.
  bool late() const { return late_; }

 private:
  PipeConnection& connection_;
  const std::chrono::milliseconds limit_;
  bool late_ = false;
};

// What the server's threads share.
struct Shared {
  explicit Shared(const ServerOptions& options) : options(options), accounts(options.limits) {}

  // A line to the log; a log that fails must not end the server.
  void LogError(const std::wstring& line) const noexcept {
    if (!options.log_error) return;
    try {
      options.log_error(line);
    } catch (...) {
    }
  }
  // An account's connection refused or ended for breaking the rules.
  void Refused(uid_t uid) const noexcept {
    try {
      if (auto line = RefusalLog::Instance().Refuse(uid, kSpoolerPipeName)) LogError(*line);
    } catch (...) {
    }
  }
  // A connection whose serving failed with an exception (only inside a
  // catch handler).
  void Failed(uid_t uid) const noexcept {
    try {
      std::wstring why = L"an unknown exception";
      try {
        throw;
      } catch (const std::exception& e) {
        why = FromUtf8(e.what());
      } catch (...) {
      }
      LogError(L"Ended a connection to " + std::wstring(kSpoolerPipeName) + L" from user id " +
               std::to_wstring(uid) + L": " + why);
    } catch (...) {
    }
  }

  const ServerOptions options;
  Accounts accounts;
};

// Serves the connection's requests until it ends; false when the server
// ends it for breaking the rules.
bool ServeRequests(PipeConnection& connection, std::shared_ptr<AccountShare> share,
                   std::chrono::milliseconds limit) {
  const Caller caller = PeerCaller(connection.peer());
  ActingFor acting(caller);
  Session session(std::move(share));
  std::optional<Clock::time_point> since = Clock::now();
  std::string request;
  std::vector<FileHandle> attached;
  std::string answer;
  for (;;) {
    switch (ReceiveRequest(connection, limit, since, &request, &attached)) {
      case Received::kRequest: break;
      case Received::kEnded: return true;
      case Received::kBroken: return false;
    }
    since.reset();
    ConnectionBytes following(connection, limit);
    switch (session.Answer(request, std::move(attached), following, &answer)) {
      case Session::Served::kAnswered: break;
      case Session::Served::kRefused: return false;
      case Session::Served::kCutOff: return !following.late();
    }
    if (!wire::SendFrame(connection, answer)) return true;
  }
}

// A connection's thread. Whatever its serving throws ends this connection
// only: the session's destructor has cancelled its open documents and
// closed its handles on the way out.
void Serve(std::unique_ptr<PipeServer> instance, std::shared_ptr<AccountShare> share,
           std::shared_ptr<Shared> shared) {
  const uid_t uid = instance->connection()->peer().uid;
  try {
    if (!ServeRequests(*instance->connection(), share, shared->options.request_time_limit)) {
      shared->Refused(uid);
    }
  } catch (...) {
    shared->Failed(uid);
  }
  instance.reset();
  shared->accounts.Disconnect(uid, std::move(share));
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

// How long the accepting thread waits for a client: until a refusal count
// is due, and a minute at most, since the connections' threads count
// refusals too.
win::DWORD UntilRefusalsDue() {
  const auto due = RefusalLog::Instance().UntilDue().value_or(RefusalLog::kPeriod);
  return static_cast<win::DWORD>(std::min<std::chrono::milliseconds>(due, RefusalLog::kPeriod).count());
}

// Makes the instance that takes the next client, when there is none; while
// all are taken, waits for one to end.
void NextInstance(std::unique_ptr<PipeServer>* waiting) {
  while (!*waiting && (InjectedFailure(Operation::kNextInstance) != 0 ||
                       PipeServer::Create(kSpoolerPipeName, SocketOptions(), waiting) != 0)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Takes the client connected to *waiting: hands it to a thread of its own,
// or refuses it. *waiting is null afterwards when the instance went along.
void TakeClient(std::unique_ptr<PipeServer>* waiting, const std::shared_ptr<Shared>& shared) {
  PipeConnection& connection = *(*waiting)->connection();
  // A client gone before it was served costs nothing.
  if (connection.PeerClosed()) {
    (*waiting)->Disconnect();
    return;
  }
  const uid_t uid = connection.peer().uid;
  std::shared_ptr<AccountShare> share = shared->accounts.Connect(uid);
  if (!share) {
    Refuse(connection);
    (*waiting)->Disconnect();
    shared->Refused(uid);
    return;
  }
  try {
    std::thread(Serve, std::move(*waiting), share, shared).detach();
  } catch (...) {
    // No thread for it (the process has all the threads it may): the
    // connection ends, here or with the instance the start was given.
    if (*waiting) (*waiting)->Disconnect();
    shared->accounts.Disconnect(uid, std::move(share));
    shared->Failed(uid);
  }
}

// Takes the clients for as long as the process runs. `keeper` takes none
// and keeps the socket open: a socket closes with its last instance, and
// the clients queued in it, whose connects have succeeded already, go with
// it. Without the keeper, a connection that ended after its instance went
// to its thread but before the next one was made would close the socket,
// dropping those clients unanswered and leaving the next ones none to
// connect to until it was made again.
void Accept(std::unique_ptr<PipeServer> keeper, std::unique_ptr<PipeServer> waiting,
            std::shared_ptr<Shared> shared) {
  for (;;) {
    NextInstance(&waiting);
    platform::Waitable* objects[] = {waiting.get()};
    const win::DWORD result = WaitForAny(objects, UntilRefusalsDue());
    if (result == WAIT_TIMEOUT) {
      for (const std::wstring& line : RefusalLog::Instance().Flush()) shared->LogError(line);
      continue;
    }
    if (result != WAIT_OBJECT_0 || waiting->connection() == nullptr) {
      // A failing socket must not spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    try {
      TakeClient(&waiting, shared);
    } catch (...) {
      // Memory ran out on the way: this client goes, the server stays.
      uid_t uid = static_cast<uid_t>(-1);
      if (waiting && waiting->connection() != nullptr) {
        uid = waiting->connection()->peer().uid;
        waiting->Disconnect();
      }
      shared->Failed(uid);
    }
  }
}

}  // namespace

win::DWORD StartRequestServer(const ServerOptions& options) {
  std::unique_ptr<PipeServer> keeper;
  PipeOptions pipe_options = SocketOptions();
  pipe_options.first_instance = true;
  if (win::DWORD error = PipeServer::Create(kSpoolerPipeName, pipe_options, &keeper)) return error;
  std::unique_ptr<PipeServer> waiting;
  if (win::DWORD error = PipeServer::Create(kSpoolerPipeName, SocketOptions(), &waiting)) return error;
  OpenRunFolderToOthers();
  std::thread(Accept, std::move(keeper), std::move(waiting), std::make_shared<Shared>(options))
      .detach();
  return win::ERROR_SUCCESS;
}

}  // namespace platform::spooler
