// ServerPipe: the service's end of the log feed "\\.\pipe\kestrunepipe".
//
// One message per log line, exactly kLogMessageBytes long: the line's first
// kLogMessageUnits UTF-16 units (never half a surrogate pair), little-endian,
// then zero units to the end. At most one reader is served at a time; lines
// logged while none is connected are dropped, never queued, and a reader
// that cannot keep up loses lines instead of stalling the service. Only the
// service account, root and the administrators' group may connect.
//
// The log owns the one instance: the service calls UseServerPipeForLog once,
// before its first Log::Instance(false) call, and that call creates it. The
// manager never does, so its log has no feed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "common/log.h"
#include "platform/pipe.h"

inline constexpr const wchar_t* kLogPipeName = L"\\\\.\\pipe\\kestrunepipe";
inline constexpr std::size_t kLogMessageBytes = 512;
inline constexpr std::size_t kLogMessageUnits = 126;

class ServerPipe final : public LogFeed {
 public:
  // Creates the pipe; raises Exception from the error (source "ServerPipe").
  ServerPipe();
  ServerPipe(const ServerPipe&) = delete;
  ServerPipe& operator=(const ServerPipe&) = delete;

  // Writes the line when a reader is connected; drops it otherwise. A reader
  // that has gone is let go. Other failures raise Exception.
  void Send(const std::wstring& line) override;
  // Formats and writes one message; a reader that has gone is no error.
  void Write(const std::wstring& line);
  // Prepares the pipe for a new reader: lets a reader that has gone go.
  void Accept() override;

  // The message for a line.
  static std::string FormatMessage(const std::wstring& line);

 private:
  // Whether a reader is connected now; a reader that has gone is let go.
  // Other failures raise Exception naming error_line.
  bool Connect(unsigned error_line);

  std::unique_ptr<platform::PipeServer> pipe_;
};

// Installs the ServerPipe as the log's feed (see above).
void UseServerPipeForLog();
