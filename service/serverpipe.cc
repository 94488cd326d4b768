/*
 * Sends log lines through a message-mode, nonblocking named pipe that only administrators can
 * open, with at most two instances. Connect checks for a reader, and Write sends each line as one
 * fixed-size UTF-16LE message. UseServerPipeForLog installs CreateServerPipe as the Log's feed
 * factory, so the log builds its feed through it.
 */
#include "service/serverpipe.h"

#include "common/exception.h"
#include "platform/error.h"
#include "platform/text.h"

namespace {
constexpr const wchar_t* kSource = L"ServerPipe";
constexpr unsigned kLineCreate = 16;
constexpr unsigned kLineAccept = 39;
constexpr unsigned kLineSend = 63;
constexpr unsigned kLineWrite = 83;

LogFeed* CreateServerPipe() { return new ServerPipe(); }
}  // namespace

ServerPipe::ServerPipe() {
  platform::PipeOptions options;
  options.type = platform::PipeType::Message;
  options.access = platform::PipeAccess::Administrators;
  options.max_instances = 2;
  options.nonblocking = true;
  if (const win::DWORD error = platform::PipeServer::Create(kLogPipeName, options, &pipe_)) {
    throw Exception(error, kLineCreate, kSource);
  }
}

std::string ServerPipe::FormatMessage(const std::wstring& line) {
  std::string message =
      platform::ToUtf16LeBytes(platform::Utf16Prefix(line, kLogMessageUnits));
  // The line is cut to kLogMessageUnits UTF-16 units and then zero-padded to kLogMessageBytes, so
  // every message has the same size.
  message.resize(kLogMessageBytes, '\0');
  return message;
}

void ServerPipe::Send(const std::wstring& line) {
  if (Connect(kLineSend)) Write(line);
}

void ServerPipe::Write(const std::wstring& line) {
  platform::PipeConnection* reader = pipe_->connection();
  // With no reader attached, the line is dropped.
  if (reader == nullptr) return;
  const std::string message = FormatMessage(line);
  std::size_t written = 0;
  if (!reader->Write(message.data(), message.size(), &written)) {
    const win::DWORD error = platform::GetLastError();
    // ERROR_NO_DATA, a pipe whose reader is closing, is not thrown; the line is simply lost.
    if (error != win::ERROR_NO_DATA) throw Exception(error, kLineWrite, kSource);
  }
}

void ServerPipe::Accept() { Connect(kLineAccept); }

// Returns true only when a reader is attached. A pipe still listening returns false, and a closing
// one is disconnected so that a later Connect can take a new reader.
bool ServerPipe::Connect(unsigned error_line) {
  const win::DWORD state = pipe_->Connect();
  switch (state) {
    case win::ERROR_SUCCESS:
    case platform::ERROR_PIPE_CONNECTED:
      return true;
    case platform::ERROR_PIPE_LISTENING:
      return false;
    case win::ERROR_NO_DATA:
      pipe_->Disconnect();
      return false;
    default:
      throw Exception(state, error_line, kSource);
  }
}

void UseServerPipeForLog() { Log::SetFeedFactory(&CreateServerPipe); }
