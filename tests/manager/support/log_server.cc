#include "tests/manager/support/log_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "manager/window/pipe_control_messenger.h"
#include "platform/text.h"

namespace kttest {

LogServer::LogServer() {
  platform::PipeOptions options;
  options.type = platform::PipeType::Message;
  options.nonblocking = true;
  EXPECT_EQ(platform::PipeServer::Create(manager::kLogPipeName, options, &server_),
            win::ERROR_SUCCESS);
}

bool LogServer::Accept() {
  for (int i = 0; i < 3000; ++i) {
    const win::DWORD state = server_->Connect();
    if (state == win::ERROR_SUCCESS || state == platform::ERROR_PIPE_CONNECTED) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool LogServer::Send(const std::wstring& text) {
  std::string message = platform::ToUtf16LeBytes(text);
  message.resize(512, '\0');
  std::size_t written = 0;
  return server_->connection() &&
         server_->connection()->Write(message.data(), message.size(), &written);
}

void LogServer::Disconnect() { server_->Disconnect(); }

}  // namespace kttest
