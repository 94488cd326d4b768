#include "platform/thread.h"

#include "platform/error.h"
#include "platform/impersonation.h"

namespace platform {
namespace {

struct StartRecord {
  std::function<void()> body;
  std::optional<ThreadIdentity> identity;
};

void* Trampoline(void* argument) {
  std::unique_ptr<StartRecord> start(static_cast<StartRecord*>(argument));
  if (start->identity) AssumeIdentity(*start->identity);
  start->body();
  return nullptr;
}

}  // namespace

win::DWORD ThreadHandle::Start(std::function<void()> body, std::unique_ptr<ThreadHandle>* thread) {
  auto* argument = new StartRecord{std::move(body), IdentityForNewThread()};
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
  if (joinable_) (void)Join();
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
