#include "service/namedpipelistener.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <thread>

#include "common/exception.h"
#include "common/log.h"
#include "platform/error.h"
#include "platform/root.h"
#include "platform/text.h"
#include "platform/refusal_log.h"
#include "platform/wait.h"

namespace {

using platform::RefusalLog;

constexpr int kCreateAttempts = 14;
constexpr std::chrono::seconds kThreadWaitReport{30};

void LogError(const std::wstring& text) { Log::Instance(false).Error(text); }

// Creates a pipe instance, trying again with growing pauses while every
// instance the pipe may have is in use.
std::unique_ptr<platform::PipeServer> CreatePipe(const std::wstring& name,
                                                 const platform::PipeOptions& options) {
  for (int attempt = 1;; ++attempt) {
    std::unique_ptr<platform::PipeServer> server;
    win::DWORD error = platform::PipeServer::Create(name, options, &server);
    if (error == win::ERROR_SUCCESS) return server;
    if (error != win::ERROR_PIPE_BUSY) throw Exception(error, 418, L"NamedPipe");
    if (attempt == kCreateAttempts) throw Exception(error, 424, L"NamedPipe");
    std::this_thread::sleep_for(std::chrono::milliseconds(1 << attempt));
  }
}

// The wait of a listener that has no connection yet: until a refusal count
// is due to be logged (any listener's idle thread says it), and a minute at
// most, since the service's own reprints count refusals too (the spooler's,
// for want of disk space), on no listener's thread.
win::DWORD RefusalCountDue() {
  const auto due = RefusalLog::Instance().UntilDue().value_or(RefusalLog::kPeriod);
  return static_cast<win::DWORD>(std::min<std::chrono::milliseconds>(due, RefusalLog::kPeriod).count());
}

}  // namespace

// Handed from StartThread to the new thread: the thread fills it in before
// it signals, so the starter learns whether the thread got going.
struct NamedPipeListener::StartRecord {
  explicit StartRecord(bool first) : first(first) {}

  void Signal(bool success) LOCKS_EXCLUDED(mutex) {
    platform::MutexLock guard(mutex);
    if (done) return;
    done = true;
    ok = success;
    signalled.SignalAll();
  }
  // Waits for the thread's Signal; its success.
  bool Wait() LOCKS_EXCLUDED(mutex) {
    platform::MutexLock guard(mutex);
    while (!done) signalled.Wait(mutex);
    return ok;
  }

  const bool first;
  platform::Mutex mutex;
  platform::CondVar signalled;
  bool done GUARDED_BY(mutex) = false;
  bool ok GUARDED_BY(mutex) = false;
};

platform::PipeOptions NamedPipeListener::PipeOptionsFor(bool first) {
  platform::PipeOptions options;
  options.type = platform::PipeType::Byte;
  // The peer is checked against the spooler's account on every connection.
  options.access = platform::PipeAccess::LocalUsers;
  options.first_instance = first;
  options.max_instances = 2;
  options.buffer_size = 1 << 20;
  return options;
}

bool IsSpoolerPeer(const platform::PeerCredentials& peer) {
  if (peer.uid == 0 || peer.uid == geteuid()) return true;
  struct stat store;
  return stat(platform::RootFile("spooler.db").c_str(), &store) == 0 && store.st_uid == peer.uid;
}

NamedPipeListener::NamedPipeListener(std::wstring name) : name_(std::move(name)) {
  if (win::DWORD error = platform::EventObject::CreateUnnamed(true, &stop_);
      error != win::ERROR_SUCCESS) {
    throw Exception(error, 30, L"NamedPipe");
  }
}

NamedPipeListener::~NamedPipeListener() {
  Stop();
  WaitForZero();
}

void NamedPipeListener::Stop() { (void)stop_->Set(); }

bool NamedPipeListener::StartThread(bool first) {
  auto start = std::make_shared<StartRecord>(first);
  Increment();  // counted before it runs, so a destructor never misses it
  try {
    std::thread(&NamedPipeListener::Listen, this, start).detach();
  } catch (const std::system_error& e) {
    Decrement();
    throw Exception(platform::ErrnoToWin32(e.code().value()), 43, L"NamedPipe");
  }
  return start->Wait();
}

void NamedPipeListener::Listen(NamedPipeListener* listener, std::shared_ptr<StartRecord> start) {
  try {
    listener->ListenBody(*start);
  } catch (const Exception& e) {
    LogError(e.Message());
  } catch (const std::exception& e) {
    LogError(platform::FromUtf8(e.what()));
  } catch (...) {
    LogError(L"Unknown exception in NamedPipeListener::Listen");
  }
  // A thread that failed before its pipe existed still releases its starter.
  start->Signal(false);
  listener->Decrement();  // the last use of the listener
}

void NamedPipeListener::ListenBody(StartRecord& start) {
  const std::wstring name = name_;
  std::unique_ptr<platform::PipeServer> pipe = CreatePipe(name, PipeOptionsFor(start.first));
  start.Signal(true);

  platform::MutexLock serial(lock_);
  platform::Waitable* objects[] = {stop_.get(), pipe.get()};
  for (;;) {
    win::DWORD result = platform::WaitForAny(objects, RefusalCountDue());
    if (result == platform::WAIT_OBJECT_0) return;
    if (result == platform::WAIT_FAILED) throw Exception(platform::GetLastError(), 117, L"NamedPipe");
    if (result == platform::WAIT_TIMEOUT) {
      for (const std::wstring& line : RefusalLog::Instance().Flush()) LogError(line);
      continue;
    }
    platform::PipeConnection* connection = pipe->connection();
    if (connection == nullptr) continue;
    if (connection->PeerClosed()) {
      // The client left before sending anything: no job.
      pipe->Disconnect();
      continue;
    }
    if (!IsSpoolerPeer(connection->peer())) {
      // Anyone else could slip data into a job that is being printed.
      if (auto line = RefusalLog::Instance().Refuse(connection->peer().uid, name)) LogError(*line);
      pipe->Disconnect();
      continue;
    }
    break;
  }
  // The successor takes the next connection while this thread receives.
  StartThread(false);
  ReceiveJob(*pipe->connection(), name);
  pipe->Disconnect();
}

void NamedPipeListener::Increment() {
  platform::MutexLock guard(count_mutex_);
  ++threads_;
  count_changed_.SignalAll();
}

void NamedPipeListener::Decrement() {
  platform::MutexLock guard(count_mutex_);
  --threads_;
  count_changed_.SignalAll();
}

void NamedPipeListener::WaitForZero() {
  for (;;) {
    {
      platform::MutexLock lock(count_mutex_);
      const auto deadline = std::chrono::steady_clock::now() + kThreadWaitReport;
      const int before = threads_;
      while (threads_ == before && threads_ != 0) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) break;
        (void)count_changed_.WaitFor(count_mutex_,
                                     std::chrono::ceil<std::chrono::milliseconds>(left));
      }
      if (threads_ == 0) return;
      if (threads_ != before) continue;
    }
    LogError(L"Waiting for thread to exit.");
  }
}
