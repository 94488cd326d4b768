// Started programs: the one way the system runs another executable.
//
// A program is started from an argument vector. No shell ever sees it and no
// search path is consulted: the program path is used as given (a relative
// path counts from the current folder), so text that came with a print job
// can only ever be an argument, never a command.
//
// The child gets the caller's standard handles (or a capture pipe, or a file)
// and nothing else: every other descriptor of the service is closed across
// exec, whatever flags its owner gave it. Signal dispositions and the signal
// mask return to their defaults, since the service blocks signals in every
// thread.
//
// Run As: when the starting thread impersonates an account (per-thread
// credentials whose effective ids differ from the real or saved ones), the
// child drops to that account completely -- supplementary groups, real,
// effective and saved group and user ids -- before exec, so the program can
// never regain the service's rights. A child that cannot drop fails to start.
//
// Ending: a Process whose child is still running when the object goes (the
// caller stopped waiting at a time-out) hands the child to a reaper, which
// collects its exit status when it ends, so no zombie stays behind. The child
// itself is never stopped by that.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct StartOptions {
  // Standard output and/or error into a pipe that the caller reads with
  // Process::WaitForExitOrOutput.
  bool capture_stdout = false;
  bool capture_stderr = false;
  // When not empty, standard output and error go into this file (created or
  // truncated, mode 0644). Capture flags take precedence per stream.
  std::string output_file;
  // The child leads a process group of its own, so SignalGroup reaches it
  // and whatever it starts, and nothing else.
  bool new_process_group = false;
  // Under Run As: the child keeps the service's real ids beside the
  // account's effective ones instead of dropping to the account
  // completely. Only for the system's own companion programs, which must
  // reach the service's store and take the state up with
  // AdoptStartersImpersonation (platform/impersonation.h); whatever they
  // start drops completely. Without an impersonation it changes nothing.
  bool keep_service_ids = false;
  // Variables set for the child, {name, value}, over the caller's
  // environment (a variable of the same name is replaced); the rest is
  // inherited as it is.
  std::vector<std::pair<std::string, std::string>> environment;
  // Descriptors the child keeps open under the same numbers, each above 2
  // (standard handles are set apart): for a companion program that writes
  // into a file its starter made and reads back. Every other descriptor is
  // closed at exec.
  std::vector<int> inherited;
};

class Process {
 public:
  // What ended a wait.
  enum class WaitResult {
    kExited,   // the program ended; ExitCode() is valid
    kOutput,   // captured output arrived
    kTimeout,  // the time passed with neither
    kFailed,   // the wait itself failed; last error set
  };

  // Starts program with the arguments args (argv[0] is program itself).
  // Returns null with the last error set when it cannot start: 2 for a
  // missing file, 5 for no access (or a Run As drop that failed), 193 for a
  // file that is no executable.
  static std::unique_ptr<Process> Start(const std::string& program,
                                        const std::vector<std::string>& args,
                                        const StartOptions& options = {});

  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Id() const { return pid_; }

  // Waits at most timeout_ms for the end of the program or for captured
  // output. Output read is appended to *output. When the program has ended,
  // output still in the pipe is appended too before kExited is returned.
  // Without capture this is WaitForExit.
  WaitResult WaitForExitOrOutput(std::uint64_t timeout_ms, std::string* output);

  // Waits at most timeout_ms for the end of the program; captured output is
  // read and dropped meanwhile so the child never blocks on a full pipe.
  WaitResult WaitForExit(std::uint64_t timeout_ms);

  bool HasExited() const { return reaped_; }

  // The program's exit status once it has ended; 128 + signal number when a
  // signal ended it (the shells' convention); -1 when something else in the
  // process collected the status first.
  int ExitCode() const { return exit_code_; }

  // Sends sig to the child, or to its whole process group (only when it was
  // started with new_process_group). Nothing is sent once the child has been
  // reaped, so a recycled process id is never hit.
  [[nodiscard]] bool Signal(int sig);
  [[nodiscard]] bool SignalGroup(int sig);

 private:
  Process(pid_t pid, int pidfd, int output_fd, bool own_group);

  // Collects the exit status when the child has ended; true when it had.
  [[nodiscard]] bool TryReap();
  // Reads what is in the pipe now without blocking; false at its end.
  bool DrainOutput(std::string* output);

  pid_t pid_;
  int pidfd_;
  int output_fd_;  // read end of the capture pipe; -1 when none or closed
  bool own_group_;
  bool reaped_ = false;
  int exit_code_ = 0;
};

}  // namespace platform
