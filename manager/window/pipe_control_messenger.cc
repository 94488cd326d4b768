#include "manager/window/pipe_control_messenger.h"

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/event.h"
#include "common/exception.h"
#include "platform/error.h"
#include "platform/event.h"
#include "platform/pipe.h"
#include "platform/root.h"
#include "platform/text.h"

namespace manager {
namespace {

constexpr std::size_t kMessageBytes = 512;
// Between two connection attempts.
constexpr win::DWORD kRetryMs = 1000;

// Root, or the account that owns the state root (the service's).
bool TrustedServer(uid_t uid) {
  if (uid == 0) return true;
  struct stat info {};
  return ::stat(platform::RootPath().c_str(), &info) == 0 && info.st_uid == uid;
}

}  // namespace

struct PipeControlMessenger::State {
  std::unique_ptr<platform::EventObject> stop_event;  // manual reset: stays set

  std::mutex mutex;  // guards everything below
  Sink sink;
  bool stop = false;
  bool ended = false;
  std::condition_variable ended_changed;

  bool Stopping() {
    std::lock_guard<std::mutex> lock(mutex);
    return stop;
  }
  // Hands a line to the sink unless Stop has come; under the mutex, so Stop
  // cannot return while a line is being handed over.
  void Post(std::wstring text) {
    text = Trimmed(std::move(text));
    std::lock_guard<std::mutex> lock(mutex);
    if (!stop && sink) sink(text);
  }
  // Waits up to ms for the stop request; true when it came.
  bool WaitForStop(win::DWORD ms) {
    return stop_event->Wait(ms) == platform::WAIT_OBJECT_0 || Stopping();
  }
};

PipeControlMessenger::PipeControlMessenger() : state_(std::make_shared<State>()) {
  const win::DWORD error = platform::EventObject::CreateUnnamed(true, &state_->stop_event);
  if (error != win::ERROR_SUCCESS) throw Exception(error, 20, L"event");
}

PipeControlMessenger::~PipeControlMessenger() {
  Stop();
  if (started_) Join();
}

void PipeControlMessenger::Start(Sink sink) {
  if (started_) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->sink = std::move(sink);
  }
  started_ = true;
  std::thread(Run, state_).detach();
}

void PipeControlMessenger::Stop() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->stop = true;
  state_->sink = nullptr;
  (void)state_->stop_event->Set();
}

bool PipeControlMessenger::Join(std::chrono::milliseconds limit) {
  if (!started_) return true;
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->ended_changed.wait_for(lock, limit, [this] { return state_->ended; });
}

std::wstring PipeControlMessenger::Trimmed(std::wstring text) {
  if (!text.empty() && text.back() < 0x20) text.pop_back();
  return text;
}

void PipeControlMessenger::Run(std::shared_ptr<State> state) {
  state->Post(L"Connecting to Kestrune service");
  while (!state->Stopping()) {
    try {
      EventClientConnect client_connect;
      client_connect.Set();
      std::unique_ptr<platform::PipeConnection> connection;
      platform::PipeOptions options;
      options.type = platform::PipeType::Message;
      const win::DWORD error = platform::PipeConnect(kLogPipeName, options, &connection);
      if (error != win::ERROR_SUCCESS || !TrustedServer(connection->peer().uid)) {
        state->Post(L".");
      } else {
        state->Post(L"Connected to Kestrune service");
        ReadLoop(*state, *connection);
      }
      connection.reset();
      state->WaitForStop(kRetryMs);
      EventClientConnect again;
      again.Pulse();
    } catch (const Exception& e) {
      state->Post(e.Message());
      // A lasting failure must not become a loop that floods the view.
      state->WaitForStop(kRetryMs);
    } catch (...) {
      state->Post(L"Exception reading server log.");
      state->WaitForStop(kRetryMs);
    }
  }
  std::lock_guard<std::mutex> lock(state->mutex);
  state->ended = true;
  state->ended_changed.notify_all();
}

void PipeControlMessenger::ReadLoop(State& state, platform::PipeConnection& connection) {
  char buffer[kMessageBytes];
  while (!state.Stopping()) {
    platform::Waitable* objects[] = {&connection, state.stop_event.get()};
    const win::DWORD woke = platform::WaitForAny(objects, platform::kInfinite);
    if (woke == platform::WAIT_FAILED) return;
    if (woke != platform::WAIT_OBJECT_0) {
      state.Post(L"Kestrune server disconnected.");
      return;
    }
    std::size_t count = 0;
    if (!connection.Read(buffer, sizeof buffer, &count) &&
        platform::GetLastError() != win::ERROR_MORE_DATA) {
      state.Post(L"Kestrune server disconnected.");
      return;
    }
    // The text ends at the first zero unit; the padding is not text.
    std::size_t end = 0;
    while (end + 1 < count && (buffer[end] != 0 || buffer[end + 1] != 0)) end += 2;
    state.Post(platform::FromUtf16LeBytes(std::string_view(buffer, end)));
  }
}

}  // namespace manager
