// The end of another process, as an object to wait on (wait.h).
//
// A watch holds a pidfd: it names the process it was opened for, not its
// number, so a process id reused after the end never passes for the process
// watched. It becomes signalled once that process has ended, whether or not
// this process is its parent, and stays signalled.
#pragma once

#include <sys/types.h>

#include <memory>

#include "platform/file.h"
#include "platform/wait.h"

namespace platform {

class ProcessWatch final : public Waitable {
 public:
  // Null with the last error set when no process has that id (it has ended
  // already: ERROR_INVALID_PARAMETER) or the system cannot watch it.
  static std::unique_ptr<ProcessWatch> Open(pid_t pid);

  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;

  int WaitDescriptor() const override { return fd_.get(); }
  // True once the process has ended.
  bool TryClaim() override;
  // Sends the signal to the process watched, never to another that took
  // its id after its end. False with the last error set when the signal
  // could not be sent (ERROR_INVALID_PARAMETER once the process has ended).
  [[nodiscard]] bool Signal(int signal);

 private:
  explicit ProcessWatch(FileHandle fd) : fd_(std::move(fd)) {}

  FileHandle fd_;
};

}  // namespace platform
