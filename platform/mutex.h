// Mutexes: locks that exclude other threads and other processes.
//
// A named mutex is a lock file under the run folder (object_name.h) locked
// with open-file-description locks: byte 0 is the ownership, byte 1 marks
// that a holder exists. The kernel drops both when the holding process ends,
// however it ends, so a killed holder never leaves the mutex taken; the next
// owner is told that it was abandoned. Within a process all holders of one
// name share one lock file and one owner record, so the mutex is owned by a
// thread, is recursive for that thread, and excludes the process's other
// threads as well as other processes. An unnamed mutex is the owner record
// alone.
#pragma once

#include <memory>
#include <string_view>

#include "platform/wait.h"
#include "platform/winerror.h"

namespace platform {

class MutexObject {
 public:
  [[nodiscard]] static win::DWORD CreateUnnamed(std::unique_ptr<MutexObject>* mutex);
  // Opens the named mutex, creating it (not owned) when it does not exist.
  // *existed tells whether any holder of the name (in this or another
  // process) existed already, as Windows reports ERROR_ALREADY_EXISTS; a
  // marker uses it to refuse a second instance. ERROR_ACCESS_DENIED for a
  // caller outside the service account and the administrators' group.
  [[nodiscard]] static win::DWORD OpenNamed(std::wstring_view name,
                                            std::unique_ptr<MutexObject>* mutex, bool* existed);

  ~MutexObject();
  MutexObject(const MutexObject&) = delete;
  MutexObject& operator=(const MutexObject&) = delete;

  // Takes the mutex for the calling thread, waiting up to timeout_ms
  // (kInfinite: no limit). WAIT_OBJECT_0; WAIT_ABANDONED when the previous
  // owner's process ended while owning it (the caller owns it now);
  // WAIT_TIMEOUT; WAIT_FAILED with the last error set.
  [[nodiscard]] win::DWORD Wait(win::DWORD timeout_ms);
  // Gives up one level of ownership. False with ERROR_NOT_OWNER when the
  // calling thread does not own the mutex.
  [[nodiscard]] bool Release();

  struct Shared;

 private:
  explicit MutexObject(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace platform
