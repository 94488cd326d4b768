#include "service/logonlistener.h"

#include <algorithm>

#include "common/log.h"
#include "platform/account.h"
#include "platform/logon_request.h"
#include "platform/wait.h"

namespace {

void LogError(const std::wstring& text) { Log::Instance(false).Error(text); }

}  // namespace

LogonListener::LogonListener(std::chrono::milliseconds first_pause) : first_pause_(first_pause) {
  if (platform::EventObject::CreateUnnamed(true, &stop_) != win::ERROR_SUCCESS) {
    LogError(L"The logon check pipe cannot be served: no stop event.");
    return;
  }
  if (platform::ThreadHandle::Start([this] { Serve(); }, &thread_) != win::ERROR_SUCCESS) {
    LogError(L"The logon check pipe cannot be served: no thread.");
  }
}

LogonListener::~LogonListener() {
  if (stop_) (void)stop_->Set();
  thread_.reset();  // joins
}

void LogonListener::Serve() {
  std::unique_ptr<platform::PipeServer> pipe;
  if (win::DWORD error =
          platform::PipeServer::Create(platform::kLogonPipeName, platform::LogonPipeOptions(), &pipe);
      error != win::ERROR_SUCCESS) {
    LogError(L"The logon check pipe cannot be served, error " + std::to_wstring(error) + L".");
    return;
  }
  const std::chrono::milliseconds longest = first_pause_ * 8;
  std::chrono::milliseconds pause = first_pause_;
  platform::Waitable* objects[] = {stop_.get(), pipe.get()};
  for (;;) {
    const win::DWORD woke = platform::WaitForAny(objects, platform::kInfinite);
    if (woke != platform::WAIT_OBJECT_0 + 1) return;  // stop, or the wait failed
    platform::PipeConnection* connection = pipe->connection();
    if (connection == nullptr) continue;
    // The request is awaited beside the stop: a client that connects and
    // says nothing must not keep the service from stopping.
    platform::Waitable* request_or_stop[] = {stop_.get(), connection};
    if (platform::WaitForAny(request_or_stop, platform::kInfinite) != platform::WAIT_OBJECT_0 + 1) return;
    platform::LogonRequest request;
    if (platform::ReadLogonRequest(*connection, &request)) {
      platform::Account account;
      const win::DWORD result =
          platform::LogonUser(request.user, request.domain, request.password, &account);
      if (result == win::ERROR_SUCCESS) {
        pause = first_pause_;
      } else {
        LogError(L"A logon check through the service was refused.");
        if (stop_->Wait(static_cast<win::DWORD>(pause.count())) == platform::WAIT_OBJECT_0) return;
        pause = std::min(pause * 2, longest);
      }
      (void)platform::WriteLogonAnswer(*connection, result);
    }
    pipe->Disconnect();
  }
}
