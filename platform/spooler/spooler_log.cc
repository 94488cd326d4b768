#include "platform/spooler/spooler_log.h"

#include <memory>
#include <mutex>
#include <utility>

#include "platform/refusal_log.h"

namespace platform::spooler {
namespace {

std::mutex& WriterLock() {
  static std::mutex lock;
  return lock;
}
// Shared, so a line being written keeps its writer while another is set.
std::shared_ptr<const LogWriter>& TheWriter() {
  static std::shared_ptr<const LogWriter> writer;
  return writer;
}

}  // namespace

void SetLogWriter(LogWriter writer) {
  auto shared = writer ? std::make_shared<const LogWriter>(std::move(writer)) : nullptr;
  std::lock_guard<std::mutex> guard(WriterLock());
  TheWriter() = std::move(shared);
}

void WriteLogLine(LogLevel level, const std::wstring& line) noexcept {
  try {
    std::shared_ptr<const LogWriter> writer;
    {
      std::lock_guard<std::mutex> guard(WriterLock());
      writer = TheWriter();
    }
    if (writer) (*writer)(level, line);
  } catch (...) {
  }
}

void LogSpoolingRefused(const std::wstring& account, const std::wstring& printer) noexcept {
  try {
    if (auto line = RefusalLog::Instance().RefuseSpooling(account, printer)) {
      WriteLogLine(LogLevel::kError, *line);
    }
  } catch (...) {
  }
}

}  // namespace platform::spooler
