// PipeControlMessenger: the reader of the service's live log.
//
// A thread of its own connects to the log pipe "\\.\pipe\kestrunepipe" (the
// service's log feed), after setting the client-connect event on which the
// service re-arms the pipe, and hands every line to a sink: the pipe's
// 512-byte messages (UTF-16LE, at most 126 characters, zero-padded), its own
// "Connecting to Kestrune service", "Connected to Kestrune service",
// "Kestrune server disconnected." and a "." for each failed attempt (about
// one a second). Nothing flows to the service.
//
// Only a pipe served by root or by the service's account (the owner of the
// state root) is read; another process serving the name counts as a failed
// attempt.
//
// Stopping: Stop sets a flag and an event that stays set, and the reader
// polls that event beside the pipe, so the request reaches it wherever it
// is; after Stop the sink is never called again. Join waits a bounded time,
// so closing the window never hangs on the reader.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace platform {
class PipeConnection;
}

namespace manager {

inline constexpr const wchar_t* kLogPipeName = L"\\\\.\\pipe\\kestrunepipe";

class PipeControlMessenger {
 public:
  // Receives each line on the reader's thread.
  using Sink = std::function<void(const std::wstring& line)>;

  PipeControlMessenger();
  // Stops the reader and waits for it (bounded, as Join).
  ~PipeControlMessenger();
  PipeControlMessenger(const PipeControlMessenger&) = delete;
  PipeControlMessenger& operator=(const PipeControlMessenger&) = delete;

  // Starts the reader thread; once only.
  void Start(Sink sink);
  // Asks the reader to end; the sink is not called after Stop returns.
  void Stop();
  // Waits up to `limit` for the reader to end. False when it has not ended
  // in that time; it is then left to end on its own (it owns what it uses).
  bool Join(std::chrono::milliseconds limit = std::chrono::seconds(2));

  // A line as it goes to the sink: one trailing control character dropped.
  static std::wstring Trimmed(std::wstring text);

 private:
  struct State;
  static void Run(std::shared_ptr<State> state);
  static void ReadLoop(State& state, platform::PipeConnection& connection);

  std::shared_ptr<State> state_;
  bool started_ = false;
};

}  // namespace manager
