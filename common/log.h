// Log: the process-wide logger of the service and the manager.
//
// Every line goes to the log file (the registry value "LogFile", read afresh
// for every line; "ktlog.txt" in the current folder when the key or value is
// missing; an empty value silences the log), to standard output and, in the
// service, to the log feed that a connected manager reads. Lines of all
// threads and of both programs pass the named mutex
// "Global\com.kestrune.logging", so they never interleave and the file is
// rotated once: a file larger than 10,485,760 bytes is moved to its name plus
// "~" (replacing the previous backup) before the next line starts a new one.
//
// File layout (UTF-8, LF line ends): a new file begins with the header
//   Hollinby - Kestrune Log File
//   <kProductWebAddress>
//   <empty line>
//   Date       Time     Description
// and every line is "YYYY/MM/DD HH:MM BBBB text" in local time, BBBB the build
// number padded with zeros to at least four digits; error lines' text begins
// "[Error]" directly followed by the message.
//
// The log shows only text: whatever brought a line, its control characters
// (CR and LF among them) are written escaped (common/logtext.h), in the
// file, on standard output and to the feed alike, so no text of a job forges
// a line or drives a terminal. Lines without them are written as they are.
//
// The log feed: this library never links the service. The service installs a
// factory (SetFeedFactory, done by service/serverpipe.h's UseServerPipeForLog)
// before its first Instance(false) call, and that call creates the feed. The
// manager installs none, so its log has no feed. Lines sent to the feed are
// serialised within the process (Write's and WriteRaw's alike; a raw block's
// messages go as one run).
//
// Identity: a thread that impersonates an account writes its lines as the
// service (platform::ServiceIdentityScope), since the log file belongs to the
// service.
#pragma once

#include <cstdint>
#include <string>

#include "common/noncopyable.h"
#include "ktjob/ilog.h"
#include "platform/spooler/spooler_log.h"

inline constexpr const wchar_t* kProductWebAddress = L"https://www.hollinby.com/kestrune";

// Where the service's log lines go besides the file and standard output.
class LogFeed {
 public:
  // Hands one log line (the whole line as written to the file) to a
  // connected reader; drops it when none is connected. May raise Exception.
  virtual void Send(const std::wstring& line) = 0;
  // Prepares the feed for a new reader. May raise Exception.
  virtual void Accept() = 0;

 protected:
  ~LogFeed() = default;
};

class Log final : public ILog, private Noncopyable {
 public:
  // Creates a feed for the log; called once by the first Instance(false)
  // after it is installed, and again by the next call when it raised.
  using FeedFactory = LogFeed* (*)();
  // Shows a warning box (the manager's; text with the caption "Error").
  using WarningBox = void (*)(const WindowHandle& owner, const std::wstring& text);

  // The process-wide Log, created with its build text on the first call.
  // With no_pipe false and a factory installed, the first call also creates
  // the feed; its Exception leaves Instance while the Log stays created.
  static Log& Instance(bool no_pipe = false);
  static void SetFeedFactory(FeedFactory factory);
  // Without a warning box installed, show_box is ignored.
  static void SetWarningBox(WarningBox box);

  // Write of "[Error]" + text.
  void Error(const std::wstring& text, const bool& show_box = false,
             const WindowHandle& owner = nullptr) override;
  // One log line. The warning box, when asked for, is shown after the
  // logging mutex has been released, so an open box never stalls other
  // processes' logging. An Exception of the feed leaves Write after the file
  // and standard output got the line.
  void Write(const std::wstring& text, const bool& show_box = false,
             const WindowHandle& owner = nullptr) override;
  // A raw block (a started program's output): written up to its first NUL,
  // plus a line end, to standard output and the file; to the feed one
  // message per line (LF, CR LF and NUL end a line; trailing CRs, LFs and
  // NULs are dropped first) and one empty message after the block. Its LFs
  // and CR LFs stay line ends; a CR of its own and other controls are
  // escaped. Takes no logging mutex.
  void WriteRaw(const char* data, int count) override;

  // Re-arms the feed for a new reader; nothing when there is no feed.
  void Accept();

  // The log file's path; creates the file with its header when it does not
  // exist. An existing file is never emptied, also when it cannot be read.
  static std::wstring FilePath();
  // The log file's size in bytes; 0 when it cannot be read.
  static std::uint64_t FileSize();

  // The build text of this process: the build number with at least four
  // digits.
  const std::string& BuildText() const { return build_text_; }

  // The build text of a build number.
  static std::string FormatBuild(std::uint32_t build);

 private:
  Log();

  std::string build_text_;
};

// The spooler's way into this process's log (platform/spooler/spooler_log.h):
// its lines as Write and Error lines of Log::Instance(no_pipe).
platform::spooler::LogWriter SpoolerLogWriter(bool no_pipe);
