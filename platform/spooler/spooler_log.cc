/*
 * Keeps one process-wide log writer behind a mutex. SetLogWriter replaces it, and WriteLogLine
 * copies it under the lock and calls it outside. Exceptions are swallowed so that logging never
 * fails a call.
 */
#include "platform/spooler/spooler_log.h"

#include <memory>
#include <utility>

#include "platform/lock.h"
#include "platform/refusal_log.h"

namespace platform::spooler {
namespace {

struct Writer {
  Mutex mutex;
  // Shared, so a line being written keeps its writer while another is set.
  std::shared_ptr<const LogWriter> writer GUARDED_BY(mutex);
};
Writer& TheWriter() {
  static Writer writer;
  return writer;
}

}  // namespace

void SetLogWriter(LogWriter writer) {
  // An empty writer is stored as null, which WriteLogLine takes as dropping the line.
  auto shared = writer ? std::make_shared<const LogWriter>(std::move(writer)) : nullptr;
  Writer& the = TheWriter();
  MutexLock guard(the.mutex);
  the.writer = std::move(shared);
}

void WriteLogLine(LogLevel level, const std::wstring& line) noexcept {
  try {
    std::shared_ptr<const LogWriter> writer;
    {
      Writer& the = TheWriter();
      MutexLock guard(the.mutex);
      writer = the.writer;
    }
    // Called outside the lock, so a slow writer does not block SetLogWriter or other threads'
    // lines.
    if (writer) (*writer)(level, line);
  } catch (...) {
  }
}

void LogSpoolingRefused(const std::wstring& account, const std::wstring& printer,
                        const std::wstring& reason) noexcept {
  try {
    // No line comes back while the refusal log holds this refusal back for its count.
    if (auto line = RefusalLog::Instance().RefuseSpooling(account, printer, reason)) {
      WriteLogLine(LogLevel::kError, *line);
    }
  } catch (...) {
  }
}

}  // namespace platform::spooler
