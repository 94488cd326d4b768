#include "platform/thread.h"

#include "platform/error.h"

namespace platform {
namespace {

void* Trampoline(void* argument) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  (*body)();
  return nullptr;
}

}  // namespace

win::DWORD ThreadHandle::Start(std::function<void()> body, std::unique_ptr<ThreadHandle>* thread) {
  auto* argument = new std::function<void()>(std::move(body));
  pthread_t id;
  const int error = pthread_create(&id, nullptr, &Trampoline, argument);
  if (error != 0) {
    delete argument;
    return SetLastErrorFromErrno(error == EAGAIN ? ENOMEM : error);
  }
  thread->reset(new ThreadHandle(id));
  return win::ERROR_SUCCESS;
}

ThreadHandle::~ThreadHandle() {
  if (joinable_) Join();
  if (joinable_) Detach();
}

bool ThreadHandle::Join() {
  if (!joinable_) return true;
  if (pthread_equal(id_, pthread_self())) {
    SetLastError(win::ERROR_INVALID_PARAMETER);
    return false;
  }
  pthread_join(id_, nullptr);
  joinable_ = false;
  return true;
}

void ThreadHandle::Detach() {
  if (!joinable_) return;
  pthread_detach(id_);
  joinable_ = false;
}

}  // namespace platform
