// The lines the spooler has for the system's log.
//
// The spooler runs inside other programs: ktspoold, the print service, the
// spooler's client and the manager. Some of what it does wants a line in
// the system's log, which the platform cannot write itself: a document
// refused for want of disk space, with its account (at most a line a minute
// for each account, refusal_log.h), and a job its despooler found sent
// already. A program with a log gives the spooler its way to write one at
// its start; elsewhere the lines are dropped (the caller of a refused call
// has its error all the same).
#pragma once

#include <functional>
#include <string>

namespace platform::spooler {

enum class LogLevel { kInformation, kError };
using LogWriter = std::function<void(LogLevel level, const std::wstring& line)>;

// Sets the writer for the whole process (empty: lines are dropped).
void SetLogWriter(LogWriter writer);
// Writes the line through the process's writer. Never throws: a log that
// fails is no failure of the spooler's call.
void WriteLogLine(LogLevel level, const std::wstring& line) noexcept;

// A document of the account refused for want of disk space, for the reason
// (no_room.h NoRoomReason): logged as the refusal log allows (its first
// refusal at once, then a count a minute, which the process's flush of
// RefusalLog::Instance() says).
void LogSpoolingRefused(const std::wstring& account, const std::wstring& printer,
                        const std::wstring& reason) noexcept;

}  // namespace platform::spooler
