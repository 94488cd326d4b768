// The listener of the logon check pipe (platform/logon_request.h): the
// service checks an account and password for a manager that may not read the
// password database itself.
//
// One thread serves the pipe, one request at a time. A refused logon is
// answered only after a pause that doubles with each refusal in a row (from
// `first_pause` up to eight times it) and a success resets, so the pipe is
// no fast way to guess passwords; a caller that hangs up early does not cut
// the pause short for the next one. A refusal is logged without any text of
// the request (a password typed into the account field stays out of the log).
#pragma once

#include <chrono>
#include <memory>

#include "platform/event.h"
#include "platform/thread.h"

class LogonListener {
 public:
  static constexpr std::chrono::milliseconds kFirstPause{1000};

  // Starts the thread; a pipe that cannot be served is logged and the
  // listener stays idle (the manager then says the service is not running).
  explicit LogonListener(std::chrono::milliseconds first_pause = kFirstPause);
  // Stops the thread, also in the middle of a pause, and waits for it.
  ~LogonListener();
  LogonListener(const LogonListener&) = delete;
  LogonListener& operator=(const LogonListener&) = delete;

 private:
  void Serve();

  std::chrono::milliseconds first_pause_;
  std::unique_ptr<platform::EventObject> stop_;
  std::unique_ptr<platform::ThreadHandle> thread_;
};
