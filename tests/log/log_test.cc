// The log file: header, line layout, errors, rotation, silencing, several
// processes, the warning box and the thread counter's waiting line.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "common/exeversioninfo.h"
#include "common/log.h"
#include "common/mutex.h"
#include "common/threadcount.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/wait.h"
#include "tests/kernel/child_process.h"
#include "tests/support/temp_root.h"

namespace {

constexpr const char* kHeader =
    "Hollinby - Kestrune Log File\nhttps://www.hollinby.com/kestrune\n\n"
    "Date       Time     Description\n";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class LogTest : public kttest::RootTest {
 protected:
  void SetUp() override { SetLogFile(platform::FromUtf8(path_)); }

  static void SetLogFile(const std::wstring& value) {
    platform::registry::Key key;
    ASSERT_EQ(platform::registry::Key::Create(platform::registry::Hive::LocalMachine,
                                              platform::registry::kProductKey, &key),
              0u);
    ASSERT_EQ(key.SetString(L"LogFile", value), 0u);
  }
  std::string Content() const { return kttest::ReadFileBytes(path_); }

  std::string path_ = root_.File("logs.txt");
};

// For its life the calling thread is held to the files' permission bits,
// root included: root's overrides leave the thread's effective set.
class PermissionBitsHold {
 public:
  PermissionBitsHold() {
    if (geteuid() != 0) return;
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    dropped_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~PermissionBitsHold() {
    if (dropped_) syscall(SYS_capset, &header_, saved_);
  }
  PermissionBitsHold(const PermissionBitsHold&) = delete;
  PermissionBitsHold& operator=(const PermissionBitsHold&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool dropped_ = false;
};

TEST(LogBuildText, PadsToFourDigits) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {3171, "3171"}, {7, "0007"}, {12, "0012"}, {0, "0000"}, {65563, "65563"}};
  for (const auto& [build, text] : cases) EXPECT_EQ(Log::FormatBuild(build), text);
}

TEST_F(LogTest, NewFileGetsTheHeaderThenLinesInTheirLayout) {
  testing::internal::CaptureStdout();
  Log::Instance().Write(L"Starting Kestrune service.");
  Log::Instance().Error(L"code:2 The system cannot find the file specified.");
  const std::string out = testing::internal::GetCapturedStdout();

  const std::string text = Content();
  ASSERT_EQ(text.compare(0, std::strlen(kHeader), kHeader), 0) << text;
  const std::vector<std::string> lines = Lines(text.substr(std::strlen(kHeader)));
  ASSERT_EQ(lines.size(), 2u);
  const std::string build = Log::FormatBuild(GetBuildNumber());
  EXPECT_EQ(Log::Instance().BuildText(), build);
  const std::regex layout("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2} " + build + " (.*)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, layout)) << lines[0];
  EXPECT_EQ(match[1], "Starting Kestrune service.");
  ASSERT_TRUE(std::regex_match(lines[1], match, layout)) << lines[1];
  EXPECT_EQ(match[1], "[Error]code:2 The system cannot find the file specified.");
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(out, lines[0] + "\n" + lines[1] + "\n");  // standard output gets the same lines

  // Wide text reaches the file as UTF-8.
  Log::Instance().Write(L"Drucker \x00fc\x00df \x65e5\x672c");
  EXPECT_NE(Content().find("Drucker \xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac\n"), std::string::npos);
}

TEST_F(LogTest, RotatesOnlyAboveTenMebibytes) {
  constexpr std::size_t kLimit = 10485760;
  std::string big = kHeader;
  big.resize(kLimit, 'x');
  big.back() = '\n';
  kttest::WriteFileBytes(path_, big);
  kttest::WriteFileBytes(path_ + "~", "an older backup\n");

  Log::Instance().Write(L"one");  // exactly the limit: kept
  const std::string grown = Content();
  EXPECT_GT(grown.size(), kLimit);
  EXPECT_EQ(grown.compare(0, kLimit, big), 0);
  EXPECT_EQ(kttest::ReadFileBytes(path_ + "~"), "an older backup\n");

  Log::Instance().Write(L"two");  // above it: moved away first
  EXPECT_EQ(kttest::ReadFileBytes(path_ + "~"), grown);
  const std::string fresh = Content();
  ASSERT_EQ(fresh.compare(0, std::strlen(kHeader), kHeader), 0);
  const auto lines = Lines(fresh.substr(std::strlen(kHeader)));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 4), " two");
}

TEST_F(LogTest, EmptyLogFileValueSilencesTheLog) {
  SetLogFile(L"");
  testing::internal::CaptureStdout();
  Log::Instance().Write(L"nobody sees this");
  Log::Instance().WriteRaw("nor this\n", 9);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Log::FileSize(), 0u);
  EXPECT_EQ(Log::FilePath(), L"");

  // A folder that does not exist: lost quietly too.
  SetLogFile(platform::FromUtf8(root_.File("missing/folder/log.txt")));
  Log::Instance().Write(L"lost");
  struct stat st;
  EXPECT_NE(stat(root_.File("missing").c_str(), &st), 0);
}

TEST_F(LogTest, AnExistingLogThatCannotBeReadIsAppendedToNeverEmptied) {
  kttest::WriteFileBytes(path_, "earlier lines\n");
  ASSERT_EQ(chmod(path_.c_str(), 0200), 0);
  {
    PermissionBitsHold hold;
    const int probe = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe >= 0) {
      close(probe);
      chmod(path_.c_str(), 0600);
      GTEST_SKIP() << "this process reads files whatever their mode";
    }
    Log::Instance().Write(L"appended");
  }
  ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
  const std::vector<std::string> lines = Lines(Content());
  ASSERT_EQ(lines.size(), 2u) << Content();
  EXPECT_EQ(lines[0], "earlier lines");
  EXPECT_EQ(lines[1].substr(lines[1].size() - 9), " appended");
}

TEST_F(LogTest, WriteRawGoesToTheFileUpToItsFirstNul) {
  Log::Instance().WriteRaw("line 1\r\nline 2\r\n", 16);
  const char with_nul[] = {'a', 'b', '\0', 'c', 'd'};
  Log::Instance().WriteRaw(with_nul, 5);
  Log::Instance().WriteRaw(nullptr, 0);
  EXPECT_EQ(Content().substr(std::strlen(kHeader)), "line 1\r\nline 2\r\n\nab\n\n");
}

TEST_F(LogTest, TwoProcessesNeverTearALine) {
  const std::string helper = kttest::BinDir() + "/kt_log_helper";
  kttest::ChildProcess a(helper, {}), b(helper, {});
  ASSERT_TRUE(a.started() && b.started());
  a.Send("lines 300 A");
  b.Send("lines 300 B");
  Log::Instance().Write(L"from the test");
  EXPECT_EQ(a.ReadLine(), "ok");
  EXPECT_EQ(b.ReadLine(), "ok");
  const std::string text = Content();
  ASSERT_EQ(text.compare(0, std::strlen(kHeader), kHeader), 0);
  const auto lines = Lines(text.substr(std::strlen(kHeader)));
  ASSERT_EQ(lines.size(), 601u);
  const std::regex layout("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2} \\d{4,} ([AB]) \\d+ (A{1000}|B{1000})");
  int count_a = 0;
  for (const std::string& line : lines) {
    if (line.find("from the test") != std::string::npos) continue;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, layout)) << line.substr(0, 80);
    EXPECT_EQ(match[1].str()[0], match[2].str()[0]);
    count_a += match[1] == "A";
  }
  EXPECT_EQ(count_a, 300);
}

std::atomic<int> g_box_calls{0};
std::atomic<bool> g_box_saw_lock_free{false};

void TestBox(const WindowHandle& owner, const std::wstring& text) {
  ++g_box_calls;
  // Another process (here: thread) must be able to log while the box is open.
  std::thread other([] {
    LogMutex mutex;
    g_box_saw_lock_free = mutex.Wait(0) != platform::WAIT_TIMEOUT;
    mutex.Release();
  });
  other.join();
  EXPECT_EQ(text, L"[Error]printer gone");  // the text of the line, as Write gets it
}

TEST_F(LogTest, WarningBoxShowsAfterTheLineWithoutTheLock) {
  Log::SetWarningBox(&TestBox);
  Log::Instance().Error(L"printer gone", true);
  Log::Instance().Write(L"no box", false);
  Log::SetWarningBox(nullptr);
  EXPECT_EQ(g_box_calls.load(), 1);
  EXPECT_TRUE(g_box_saw_lock_free.load());
  EXPECT_NE(Content().find("[Error]printer gone\n"), std::string::npos);
}

// Records what the log hands its feed, and whether two sends ever overlapped.
class RecordingFeed final : public LogFeed {
 public:
  void Send(const std::wstring& line) override {
    if (busy_.exchange(true)) overlapped_ = true;
    // A slow reader: widens the window in which another sender could step in.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(platform::ToUtf8(line));
    }
    busy_ = false;
  }
  void Accept() override {}

  // What was sent since the last call.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(lines_, {});
  }
  bool overlapped() const { return overlapped_; }

 private:
  std::atomic<bool> busy_{false}, overlapped_{false};
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

RecordingFeed* g_recording = nullptr;
LogFeed* MakeRecordingFeed() { return g_recording = new RecordingFeed(); }

// The log's feed, made at the first call, emptied of what it got before.
RecordingFeed* RecordingLogFeed() {
  Log::SetFeedFactory(&MakeRecordingFeed);
  Log::Instance(false);
  Log::SetFeedFactory(nullptr);
  if (g_recording != nullptr) g_recording->Take();
  return g_recording;
}

// A started program's block reaches the reader as one run of messages: a
// line of another thread never lands inside it.
TEST_F(LogTest, ARawBlockReachesTheFeedWhole) {
  RecordingFeed* const feed = RecordingLogFeed();
  ASSERT_NE(feed, nullptr);
  constexpr int kRounds = 150;
  testing::internal::CaptureStdout();
  std::thread raw([] {
    for (int i = 0; i < kRounds; ++i) Log::Instance().WriteRaw("r1\nr2\nr3\n", 9);
  });
  std::thread lines([] {
    for (int i = 0; i < kRounds; ++i) Log::Instance().Write(L"w");
  });
  raw.join();
  lines.join();
  testing::internal::GetCapturedStdout();

  const std::vector<std::string> got = feed->Take();
  ASSERT_EQ(got.size(), kRounds * 5u);
  int blocks = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] != "r1") {
      EXPECT_EQ(got[i].substr(got[i].size() - 2), " w") << i;
      continue;
    }
    ASSERT_LE(i + 4, got.size());
    EXPECT_EQ(got[i + 1], "r2") << i;
    EXPECT_EQ(got[i + 2], "r3") << i;
    EXPECT_EQ(got[i + 3], "") << i;
    i += 3;
    ++blocks;
  }
  EXPECT_EQ(blocks, kRounds);
  EXPECT_FALSE(feed->overlapped());
}

// A NUL ends the line's text: the file, standard output and the feed all
// get what comes before it, nothing of what follows.
TEST_F(LogTest, ALineEndsAtItsFirstNul) {
  RecordingFeed* const feed = RecordingLogFeed();
  ASSERT_NE(feed, nullptr);
  testing::internal::CaptureStdout();
  Log::Instance().Write(std::wstring(L"before\0after", 12));
  Log::Instance().Error(std::wstring(L"bad\0hidden", 10));
  const std::string out = testing::internal::GetCapturedStdout();

  const std::vector<std::string> lines = Lines(Content().substr(std::strlen(kHeader)));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 7), " before");
  EXPECT_EQ(lines[1].substr(lines[1].size() - 11), " [Error]bad");
  EXPECT_EQ(out, lines[0] + "\n" + lines[1] + "\n");
  EXPECT_EQ(feed->Take(), lines);
  EXPECT_EQ(Content().find('\0'), std::string::npos);
}

// Text that whoever prints controls reaches the log only as text: its
// control characters escaped, alike in the file, on standard output and to
// the feed. Lines without them are written byte for byte.
TEST_F(LogTest, ControlCharactersAreShownEscapedEverywhere) {
  Log::Instance().Write(L"the file and its header are there");
  RecordingFeed* const feed = RecordingLogFeed();
  ASSERT_NE(feed, nullptr);
  struct Case {
    const char* what;
    std::wstring text;
    bool error;
    std::string shown;
  };
  const Case cases[] = {
      {"a CR that would write over the line's start",
       L">> line one\rFAKE 2026/12/14 03:20 65563 Starting Kestrune service.", true,
       "[Error]>> line one\\x0DFAKE 2026/12/14 03:20 65563 Starting Kestrune service."},
      {"a terminal's title, a bell and a colour", L">> \x1b]0;title\x07\x1b[31mRED", true,
       "[Error]>> \\x1B]0;title\\x07\\x1B[31mRED"},
      {"a document name with C1 controls, a line separator and DEL",
       L"Appending to file:///out/a\x85" L"b\x9b" L"c\x2028" L"d\x7f.prn", false,
       "Appending to file:///out/a\\u0085b\\u009Bc\\u2028d\\x7F.prn"},
      {"a refusal naming a file whose name turns around",
       L"Refused /drop/invoice\x202E" L"fdp.exe, owned by ktplant: it is read-only", true,
       "[Error]Refused /drop/invoice\\u202Efdp.exe, owned by ktplant: it is read-only"},
      {"line ends inside a text", L"one\r\ntwo\nthree", false, "one\\x0D\\x0Atwo\\x0Athree"},
      {"every other kind", L"\x01\x1f\x80\x9f\x2029\x061c\x200e\x200f\x202a\x2066\x2069|", false,
       "\\x01\\x1F\\u0080\\u009F\\u2029\\u061C\\u200E\\u200F\\u202A\\u2066\\u2069|"},
      // Plain lines: tabs, backslashes (the text "\x1B" among them),
      // letters of any script, and the neighbours of the escaped ranges.
      {"a plain line", L"Refused a connection to \\\\.\\pipe\\P\tfrom \\x1B", false,
       "Refused a connection to \\\\.\\pipe\\P\tfrom \\x1B"},
      {"plain letters",
       L"Drucker \x00fc\x00df \x65e5\x672c \U0001F5A8 \x00a0\x061b\x200d\x2027\x202f\x2065\x206a", false,
       "Drucker \xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x96\xa8 \xc2\xa0\xd8\x9b\xe2\x80\x8d"
       "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = Lines(Content()).size();
    testing::internal::CaptureStdout();
    if (c.error) {
      Log::Instance().Error(c.text);
    } else {
      Log::Instance().Write(c.text);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::vector<std::string> lines = Lines(Content());
    ASSERT_EQ(lines.size(), before + 1);
    const std::string& line = lines.back();
    ASSERT_GE(line.size(), c.shown.size());
    EXPECT_EQ(line.substr(line.size() - c.shown.size()), c.shown);
    EXPECT_EQ(line.size() - c.shown.size(), line.find(' ', 17) + 1) << line;
    EXPECT_EQ(out, line + "\n");
    EXPECT_EQ(feed->Take(), std::vector<std::string>{line});
  }
}

// A started program's output keeps its LF and CR LF line ends; a CR of its
// own, escape sequences and bytes that are no UTF-8 (an 8-bit CSI) are
// escaped, in the file and on standard output as in the feed's lines.
TEST_F(LogTest, ARawBlockKeepsItsLineEndsAndEscapesTheRest) {
  RecordingFeed* const feed = RecordingLogFeed();
  ASSERT_NE(feed, nullptr);
  const std::string block = "ok\r\n\x1b[2Jover\rwrite\n\xc2\x85\x9b[0m\xc3\xbc\ttail\r";
  testing::internal::CaptureStdout();
  Log::Instance().WriteRaw(block.data(), static_cast<int>(block.size()));
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string shown = "ok\r\n\\x1B[2Jover\\x0Dwrite\n\\u0085\\x9B[0m\xc3\xbc\ttail\r\n";
  EXPECT_EQ(Content().substr(std::strlen(kHeader)), shown);
  EXPECT_EQ(out, shown);
  EXPECT_EQ(feed->Take(), (std::vector<std::string>{"ok", "\\x1B[2Jover\\x0Dwrite",
                                                            "\\u0085\\x9B[0m\xc3\xbc\ttail", ""}));
}

TEST_F(LogTest, ThreadCountLogsWhileItWaits) {
  const auto waiting_lines = [this] {
    int waiting = 0;
    for (const auto& line : Lines(Content())) {
      if (line.size() > 35 && line.substr(line.size() - 35) == " [Error]Waiting for thread to exit.") {
        ++waiting;
      }
    }
    return waiting;
  };
  ThreadCount count;
  count.WaitForZero(10);  // zero: returns at once, logs nothing
  EXPECT_EQ(waiting_lines(), 0);
  count.Increment();
  std::thread worker([&] {
    // The thread ends once the waiter has complained twice.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waiting_lines() < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    count.Decrement();
  });
  count.WaitForZero(20);
  worker.join();
  EXPECT_EQ(count.Count(), 0);
  EXPECT_GE(waiting_lines(), 2);
}

}  // namespace
