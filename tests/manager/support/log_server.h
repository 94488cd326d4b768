// A log pipe served by the test as the service serves it: 512-byte messages
// of UTF-16LE text padded with zeros.
#pragma once

#include <memory>
#include <string>

#include "platform/pipe.h"

namespace kttest {

class LogServer {
 public:
  LogServer();
  // Waits (generously) for the reader to connect.
  bool Accept();
  // One message; false when no reader is connected or it has gone.
  bool Send(const std::wstring& text);
  void Disconnect();

 private:
  std::unique_ptr<platform::PipeServer> server_;
};

}  // namespace kttest
