#include "common/mutex.h"

#include <chrono>
#include <thread>

#include "common/exception.h"
#include "platform/error.h"
#include "platform/wait.h"

namespace {
constexpr const wchar_t* kSource = L"mutex";
constexpr unsigned kLineUnnamed = 19;
constexpr unsigned kLineNamed = 31;
constexpr unsigned kLineLock = 74;
}  // namespace

Mutex::Mutex() {
  if (const win::DWORD error = platform::MutexObject::CreateUnnamed(&mutex_)) {
    throw Exception(error, kLineUnnamed, kSource);
  }
}

Mutex::Mutex(const std::wstring& name) { Open(name); }

void Mutex::Open(const std::wstring& name) {
  if (const win::DWORD error = platform::MutexObject::OpenNamed(name, &mutex_, &existed_)) {
    throw Exception(error, kLineNamed, kSource);
  }
}

Mutex::~Mutex() = default;

win::DWORD Mutex::Wait(win::DWORD milliseconds) {
  if (!mutex_) {
    platform::SetLastError(win::ERROR_INVALID_HANDLE);
    return platform::WAIT_FAILED;
  }
  return mutex_->Wait(milliseconds);
}

bool Mutex::Release() {
  if (!mutex_) {
    platform::SetLastError(win::ERROR_INVALID_HANDLE);
    return false;
  }
  return mutex_->Release();
}

ServiceMutex::ServiceMutex() : Mutex(kServiceMutexName) {
  constexpr auto kLook = std::chrono::milliseconds(100);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServiceMarkerGraceMs);
  while (Existed()) {
    Close();
    if (std::chrono::steady_clock::now() >= until) {
      throw Exception(L"Kestrune service is already running.");
    }
    std::this_thread::sleep_for(kLook);
    Open(kServiceMutexName);
  }
}

MutexLock::MutexLock(Mutex& mutex) : mutex_(mutex) {
  if (mutex_.Wait(platform::kInfinite) == platform::WAIT_FAILED) {
    throw Exception(platform::GetLastError(), kLineLock, kSource);
  }
}

// Releasing cannot throw here (a failed release is a false answer), so there
// is nothing to log; the owner thread always releases what it took.
MutexLock::~MutexLock() { mutex_.Release(); }
