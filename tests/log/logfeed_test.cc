// The log feed: a reader connected to "\\.\pipe\kestrunepipe" gets each log
// line of the service process as one 512-byte message.
#include <chrono>
#include <regex>

#include <gtest/gtest.h>

#include "common/event.h"
#include "common/exception.h"
#include "common/log.h"
#include "platform/pipe.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/wait.h"
#include "service/serverpipe.h"
#include "tests/kernel/child_process.h"
#include "tests/support/temp_root.h"

namespace {

class LogFeedTest : public kttest::RootTest {
 protected:
  void SetUp() override {
    platform::registry::Key key;
    ASSERT_EQ(platform::registry::Key::Create(platform::registry::Hive::LocalMachine,
                                              platform::registry::kProductKey, &key),
              0u);
    ASSERT_EQ(key.SetString(L"LogFile", platform::FromUtf8(root_.File("log.txt"))), 0u);
    ASSERT_TRUE(service_.started());
    ASSERT_EQ(service_.Ask("feed"), "ok");
  }

  std::unique_ptr<platform::PipeConnection> Connect() {
    platform::PipeOptions options;
    options.type = platform::PipeType::Message;
    std::unique_ptr<platform::PipeConnection> reader;
    EXPECT_EQ(platform::PipeConnect(kLogPipeName, options, &reader), 0u);
    return reader;
  }

  // The next message, or "<none>" when none comes within the time.
  static std::string Next(platform::PipeConnection& reader, int timeout_ms = 5000,
                          std::string* raw = nullptr) {
    platform::Waitable* objects[] = {&reader};
    if (platform::WaitForAny(objects, timeout_ms) != platform::WAIT_OBJECT_0) return "<none>";
    char buffer[1024];
    std::size_t count = 0;
    if (!reader.Read(buffer, sizeof buffer, &count)) return "<error>";
    if (raw != nullptr) raw->assign(buffer, count);
    if (count != kLogMessageBytes) return "<size " + std::to_string(count) + ">";
    std::u16string units;
    for (std::size_t i = 0; i + 1 < count; i += 2) {
      const char16_t unit = static_cast<unsigned char>(buffer[i]) |
                            (static_cast<unsigned char>(buffer[i + 1]) << 8);
      if (unit == 0) break;
      units += unit;
    }
    return platform::ToUtf8(platform::FromUtf16(units));
  }

  // The text after the date, time and build number.
  static std::string TextOf(const std::string& message) {
    static const std::regex layout("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2} \\d{4,} (.*)");
    std::smatch match;
    return std::regex_match(message, match, layout) ? match[1].str() : "<layout> " + message;
  }

  kttest::ChildProcess service_{kttest::BinDir() + "/kt_log_helper", {}};
};

TEST_F(LogFeedTest, EachLineIsOneMessageOfItsFirst126Units) {
  auto reader = Connect();
  ASSERT_EQ(service_.Ask("write " + std::string(200, 'L')), "ok");
  std::string raw;
  const std::string message = Next(*reader, 5000, &raw);
  ASSERT_EQ(raw.size(), 512u);
  EXPECT_EQ(message.size(), 126u);
  // The whole line as the file holds it, cut.
  const std::string file = kttest::ReadFileBytes(root_.File("log.txt"));
  const std::string last = file.substr(file.rfind('\n', file.size() - 2) + 1);
  EXPECT_EQ(message, last.substr(0, 126));
  EXPECT_EQ(raw.find_first_not_of('\0', 252), std::string::npos);  // zeros after the text

  ASSERT_EQ(service_.Ask("write "), "ok");  // an empty text still has its prefix
  EXPECT_EQ(TextOf(Next(*reader)), "");

  // A character beyond U+FFFF is never cut in half.
  const std::string prefix(123, 'p');
  ASSERT_EQ(service_.Ask("write " + prefix + "\xf0\x9f\x96\xa8" + "zz"), "ok");
  const std::string cut = TextOf(Next(*reader));
  EXPECT_EQ(cut.back(), 'p');
}

// A line's controls are escaped before it is cut to its message: the
// message is the start of the line the file holds, and holds no control.
TEST_F(LogFeedTest, ControlsAreEscapedBeforeTheCut) {
  auto reader = Connect();
  ASSERT_EQ(service_.Ask("write " + std::string(96, 'p') + "\x1b[31m\xc2\x9b\xe2\x80\xa8\rX"), "ok");
  std::string raw;
  const std::string message = Next(*reader, 5000, &raw);
  const std::string file = kttest::ReadFileBytes(root_.File("log.txt"));
  const std::string last = file.substr(file.rfind('\n', file.size() - 2) + 1);
  EXPECT_EQ(TextOf(last.substr(0, last.size() - 1)),
            std::string(96, 'p') + "\\x1B[31m\\u009B\\u2028\\x0DX");
  EXPECT_EQ(message, last.substr(0, 126));
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    const unsigned unit = static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8);
    if (unit == 0) break;
    EXPECT_TRUE(unit >= 0x20 && unit < 0x7F) << "unit " << unit << " at " << i / 2;
  }
}

TEST_F(LogFeedTest, WithoutAReaderNothingBlocksOrAccumulates) {
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(service_.Ask("lines 2000 D"), "ok");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  auto reader = Connect();
  ASSERT_EQ(service_.Ask("write after"), "ok");
  EXPECT_EQ(TextOf(Next(*reader)), "after");
  EXPECT_EQ(Next(*reader, 50), "<none>");
}

TEST_F(LogFeedTest, AReaderThatReconnectsGetsOnlyLaterLines) {
  {
    auto first = Connect();
    ASSERT_EQ(service_.Ask("write one"), "ok");
    EXPECT_EQ(TextOf(Next(*first)), "one");
  }
  ASSERT_EQ(service_.Ask("write two"), "ok");  // the first reader has gone
  {
    auto second = Connect();
    ASSERT_EQ(service_.Ask("write three"), "ok");
    EXPECT_EQ(TextOf(Next(*second)), "three");
    EXPECT_EQ(Next(*second, 50), "<none>");
  }
  // The client-connect round: the service re-arms the pipe for the next one.
  ASSERT_EQ(service_.Ask("accept"), "ok");
  auto third = Connect();
  ASSERT_EQ(service_.Ask("accept"), "ok");
  ASSERT_EQ(service_.Ask("write four"), "ok");
  EXPECT_EQ(TextOf(Next(*third)), "four");
}

TEST_F(LogFeedTest, WriteRawSendsOneMessagePerLineAndAnEmptyOneAfter) {
  auto reader = Connect();
  struct Case {
    std::string hex;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"610d0a620d0a630d0a", {"a", "b", "c", ""}},  // "a\r\nb\r\nc\r\n"
      {"", {"", ""}},
      {"0d0a0a00", {"", ""}},                     // line ends only
      {"780a0a790d7a", {"x", "", "y\\x0Dz", ""}},  // "x\n\ny\rz": a CR of its own is shown
      {"1b5b326a9b410d0a", {"\\x1B[2j\\x9BA", ""}},  // an escape sequence, an 8-bit CSI
      {"6100620a", {"a", "b", ""}},               // a NUL ends a line too
  };
  for (const Case& c : cases) {
    ASSERT_EQ(service_.Ask("raw " + c.hex), "ok");
    for (const std::string& expected : c.messages) {
      EXPECT_EQ(Next(*reader), expected) << "block " << c.hex;
    }
    EXPECT_EQ(Next(*reader, 30), "<none>") << "block " << c.hex;
  }
}

TEST_F(LogFeedTest, ASecondServerOfThePipeIsRefused) {
  try {
    ServerPipe second;
    FAIL() << "two processes serve the log feed";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Code(), 5u);
    EXPECT_NE(e.Message().find(L"(ServerPipe - 16)"), std::wstring::npos);
  }
}

}  // namespace
