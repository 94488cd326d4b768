// Mutex holders: locks shared by the threads of a process and by the service
// and the manager, and markers that tell whether another instance runs.
//
// A named mutex is released by the system when its owner's process ends,
// also when it is killed; the next owner takes it. Named mutexes are open to
// the service account and the administrators' group only.
#pragma once

#include <memory>
#include <string>

#include "platform/mutex.h"
#include "platform/winerror.h"

inline constexpr const wchar_t* kServiceMutexName = L"Global\\com.hollinbysoft.kt.service";
inline constexpr const wchar_t* kLogMutexName = L"Global\\com.kestrune.logging";
inline constexpr const wchar_t* kConsoleMutexName = L"Global\\com.kestrune.console";

class Mutex {
 public:
  // An unnamed mutex, not owned.
  Mutex();
  // Creates or opens the named mutex, not owned. Raises Exception (source
  // "mutex") when the system refuses.
  explicit Mutex(const std::wstring& name);
  virtual ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Takes the mutex for the calling thread (recursively for its owner):
  // WAIT_OBJECT_0, WAIT_ABANDONED (taken; its previous owner died holding
  // it), WAIT_TIMEOUT or WAIT_FAILED.
  win::DWORD Wait(win::DWORD milliseconds);
  // Gives up one level of ownership; false when the caller does not own it.
  bool Release();

  // Whether the named mutex existed already when this holder opened it.
  bool Existed() const { return existed_; }

 protected:
  // Lets go of the mutex object (a marker that found another instance).
  void Close() { mutex_.reset(); }
  // Opens the named mutex again, after Close.
  void Open(const std::wstring& name);

 private:
  bool existed_ = false;
  std::unique_ptr<platform::MutexObject> mutex_;
};

// The service's single-instance marker: raises Exception "Kestrune service is
// already running." when another service body holds it. Kept for the
// service body's life, never waited on.
//
// A marker still held is looked at again for kServiceMarkerGrace before the
// refusal: a program the previous service body was starting holds the
// body's descriptors, and with them its marker, from its fork to its exec,
// also when the body was killed meanwhile (systemd starts the service again
// at once after a crash).
class ServiceMutex final : public Mutex {
 public:
  ServiceMutex();

 private:
  void Reopen();
};

inline constexpr unsigned kServiceMarkerGraceMs = 3000;

// The lock around every log line.
class LogMutex final : public Mutex {
 public:
  LogMutex() : Mutex(kLogMutexName) {}
};

// The marker a running manager holds.
class ConsoleMutex final : public Mutex {
 public:
  ConsoleMutex() : Mutex(kConsoleMutexName) {}
};

// Owns a mutex for a scope: waits for it without a time-out and releases it
// at the end. A mutex left by a dead owner counts as taken. A wait that fails
// raises Exception (source "mutex") instead of going on without the lock.
class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex);
  ~MutexLock();
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};
