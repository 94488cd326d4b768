#include "common/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <vector>

#include "common/exeversioninfo.h"
#include "common/logtext.h"
#include "common/mutex.h"
#include "common/stringtools.h"
#include "platform/impersonation.h"
#include "platform/lock.h"
#include "platform/object_name.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/version.h"

namespace {

constexpr const wchar_t* kDefaultPath = L"ktlog.txt";
constexpr std::uint64_t kRotateAbove = 10485760;
// Room for a 259-character value and its terminating NUL, as Windows' buffer.
constexpr std::size_t kPathChars = 260;

std::atomic<Log::FeedFactory> g_feed_factory{nullptr};
std::atomic<Log::WarningBox> g_warning_box{nullptr};

// The log's feed, made by the factory at the first Instance(false) that
// finds one set, and kept for the process's life. Making it, and every send
// to it, happen under the lock, so two threads never interleave their
// messages (Write takes it inside the logging mutex; WriteRaw, which takes
// no logging mutex, holds it for its whole block).
struct Feed {
  platform::Mutex mutex;
  LogFeed* feed GUARDED_BY(mutex) = nullptr;
  // Whether feed is made: looked at without the lock, so that a line
  // without a feed never waits for it.
  std::atomic<bool> made{false};
};
Feed& TheFeed() {
  static auto* feed = new Feed();
  return *feed;
}

std::string Narrow(const std::wstring& path) { return platform::ToUtf8(path); }

// Writes all bytes with as few calls as possible; O_APPEND puts each call at
// the end of the file, so one call per line keeps lines whole.
void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void WriteStdout(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

// 0 when the file cannot be examined.
std::uint64_t SizeOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

int OpenForAppend(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
}

// Sends the lines as one run: a raw block's messages reach the reader
// together, never with another thread's line among them.
void SendToFeed(const std::vector<std::string>& lines) {
  Feed& feed = TheFeed();
  if (!feed.made.load()) return;
  platform::MutexLock lock(feed.mutex);
  for (const std::string& line : lines) feed.feed->Send(platform::FromUtf8(line));
}

std::string LinePrefix(const std::string& build) {
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  return text + build + " ";
}

}  // namespace

Log::Log() {
  std::uint32_t build = 0;
  try {
    build = GetBuildNumber();
  } catch (...) {
    // A program without its own stamp shows the build it was compiled with.
    const platform::FileVersion v = platform::BuiltVersion();
    build = (static_cast<std::uint32_t>(v.build) << 16) | v.revision;
  }
  build_text_ = FormatBuild(build);
}

std::string Log::FormatBuild(std::uint32_t build) {
  std::string text = std::to_string(build);
  if (text.size() < 4) text.insert(0, 4 - text.size(), '0');
  return text;
}

Log& Log::Instance(bool no_pipe) {
  static Log* log = new Log();
  Feed& feed = TheFeed();
  if (!no_pipe && !feed.made.load()) {
    if (FeedFactory factory = g_feed_factory.load()) {
      platform::MutexLock lock(feed.mutex);
      if (feed.feed == nullptr) feed.feed = factory();
      feed.made.store(feed.feed != nullptr);
    }
  }
  return *log;
}

void Log::SetFeedFactory(FeedFactory factory) { g_feed_factory.store(factory); }

void Log::SetWarningBox(WarningBox box) { g_warning_box.store(box); }

void Log::Accept() {
  Feed& feed = TheFeed();
  if (!feed.made.load()) return;
  platform::MutexLock lock(feed.mutex);
  feed.feed->Accept();
}

std::wstring Log::FilePath() {
  std::wstring path = kDefaultPath;
  platform::registry::Key key;
  if (platform::registry::Key::Open(platform::registry::Hive::LocalMachine,
                                    platform::registry::kProductKey, &key) == win::ERROR_SUCCESS) {
    std::wstring value;
    if (key.GetString(L"LogFile", &value, kPathChars) == win::ERROR_SUCCESS) path = value;
  }
  const std::string narrow = Narrow(path);
  const int existing = open(narrow.c_str(), O_RDONLY | O_CLOEXEC);
  if (existing >= 0) {
    close(existing);
    return path;
  }
  // Only a file that does not exist gets the header. One that exists but
  // cannot be read here (another account's, a mode without read access) is
  // appended to as it is, never emptied.
  const int fd = open(narrow.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    // The manager's administrators append to the service's file and back.
    platform::ApplyObjectAccess(fd);
    WriteAll(fd, "Hollinby - Kestrune Log File\n" + platform::ToUtf8(kProductWebAddress) +
                     "\n\nDate       Time     Description\n");
    close(fd);
  }
  return path;
}

std::uint64_t Log::FileSize() { return SizeOf(Narrow(FilePath())); }

void Log::Error(const std::wstring& text, const bool& show_box, const WindowHandle& owner) {
  Write(L"[Error]" + text, show_box, owner);
}

void Log::Write(const std::wstring& text, const bool& show_box, const WindowHandle& owner) {
  std::exception_ptr failure;
  {
    platform::ServiceIdentityScope as_service;
    LogMutex mutex;
    MutexLock lock(mutex);
    try {
      const std::string path = Narrow(FilePath());
      if (SizeOf(path) > kRotateAbove) {
        const std::string backup = path + "~";
        std::remove(backup.c_str());
        std::rename(path.c_str(), backup.c_str());
        FilePath();  // starts the new file with its header
      }
      const std::string prefix = LinePrefix(build_text_);
      const int fd = OpenForAppend(path);
      if (fd >= 0) {
        // The text ends at its first NUL, as every conversion to narrow text
        // does; what follows it never reaches the file or the feed. What
        // the file gets, standard output and the feed get too: the same
        // text, its controls escaped.
        const std::string line = prefix + LogLineText(WideToMultiByte(text, CP_ACP));
        WriteAll(fd, line + "\n");
        close(fd);
        WriteStdout(line + "\n");
        SendToFeed({line});
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (show_box) {
    if (WarningBox box = g_warning_box.load()) box(owner, text);
  }
  if (failure) std::rethrow_exception(failure);
}

void Log::WriteRaw(const char* data, int count) {
  const std::size_t size = (data != nullptr && count > 0) ? static_cast<std::size_t>(count) : 0;
  const std::string block(data != nullptr ? data : "", size);
  {
    platform::ServiceIdentityScope as_service;
    const int fd = OpenForAppend(Narrow(FilePath()));
    if (fd < 0) return;
    // With its own line end, so that a CR that ends the block ends its line.
    const std::string text = LogBlockText(block.substr(0, block.find('\0')) + "\n");
    WriteStdout(text);
    WriteAll(fd, text);
    close(fd);
  }
  if (!TheFeed().made.load()) return;
  std::size_t end = block.size();
  while (end > 0 && (block[end - 1] == '\0' || block[end - 1] == '\r' || block[end - 1] == '\n')) {
    --end;
  }
  // Lines end at LF, CR LF and NUL. A CR of its own ends none: it stays in
  // its line, escaped, as the file shows it.
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < end; ++i) {
    const char c = block[i];
    if (c == '\n' || c == '\0' || (c == '\r' && i + 1 < end && block[i + 1] == '\n')) {
      if (c == '\r') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  for (std::string& line : lines) line = LogLineText(line);
  lines.emplace_back();  // the empty message that ends the block
  SendToFeed(lines);
}

platform::spooler::LogWriter SpoolerLogWriter(bool no_pipe) {
  return [no_pipe](platform::spooler::LogLevel level, const std::wstring& line) {
    if (level == platform::spooler::LogLevel::kError) {
      Log::Instance(no_pipe).Error(line);
    } else {
      Log::Instance(no_pipe).Write(line);
    }
  };
}
