/*
 * Tests platform::mail::Message by setting its headers, body and attachment, reading the laid-out
 * bytes back through Read or ReadAll, and parsing them with kttest::ParseMail. The checks cover CR
 * LF line ends, encoded non-ASCII headers, a quoted-printable body, and a base64 attachment
 * streamed across line and chunk boundaries. They also cover header values refused for line breaks
 * or bad addresses, and file errors that show up either when attaching or when reading.
 */
#include "platform/mail/message.h"

#include <string>

#include "tests/mail/loopback_smtp.h"
#include "tests/support/temp_root.h"

namespace {

using platform::mail::HeaderStatus;
using platform::mail::Message;

// Each byte depends on its position, so a dropped, doubled or shifted byte changes the rest of the
// comparison; for example, i = 2 gives (262 + 0) & 0xff = 6.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  }
  return bytes;
}

// EXPECT rather than ASSERT, so a failed read is recorded and the test goes on with whatever text
// was read.
std::string Layout(Message& message) {
  std::string text;
  EXPECT_EQ(message.ReadAll(&text), win::ERROR_SUCCESS);
  return text;
}

// Every line of a message ends in CR LF: no bare CR or LF anywhere.
bool OnlyCrLf(const std::string& text) {
  // A '\n' fails when it is first or not preceded by '\r', and a '\r' fails when it is last or not
  // followed by '\n'; for example, "a\r\nb" passes and "a\rb" fails at index 1.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
      return false;
    }
  }
  return true;
}

class MessageTest : public kttest::RootTest {};

TEST_F(MessageTest, HeadersBodyAndDatesAreLaidOutWithCrLf) {
  Message message;
  ASSERT_EQ(message.SetSubject(L"Grüße – Ω report"), HeaderStatus::kOk);
  ASSERT_EQ(message.SetHeader("X-Mailer", L"Kestrune"), HeaderStatus::kOk);
  ASSERT_EQ(message.SetTo(L"a@example.org; Jörg <b@example.org>"),
            HeaderStatus::kOk);
  ASSERT_EQ(message.SetFrom(L"Printer <printer@example.org>"),
            HeaderStatus::kOk);
  message.SetBody(L"line one é\nline two\r\n.dot line\rend");
  const std::string text = Layout(message);

  EXPECT_TRUE(OnlyCrLf(text));
  const kttest::ParsedMail mail = kttest::ParseMail(text);
  EXPECT_EQ(mail.subject, "Grüße – Ω report");
  EXPECT_EQ(mail.raw_subject.find("Grüße"), std::string::npos);  // encoded
  EXPECT_EQ(mail.x_mailer, "Kestrune");
  EXPECT_NE(mail.to.find("a@example.org"), std::string::npos);
  EXPECT_NE(mail.to.find("b@example.org"), std::string::npos);
  EXPECT_NE(mail.from.find("printer@example.org"), std::string::npos);
  EXPECT_FALSE(mail.date.empty());
  EXPECT_FALSE(mail.message_id.empty());
  EXPECT_EQ(mail.body_charset, "utf-8");
  // Quoted-printable ends the text with a line break of its own.
  EXPECT_EQ(mail.body, "line one é\r\nline two\r\n.dot line\r\nend\r\n");
  EXPECT_FALSE(mail.has_attachment);
  // Recipients holds only the bare addresses, in the order given, without the display name.
  EXPECT_EQ(message.Recipients(),
            (std::vector<std::string>{"a@example.org", "b@example.org"}));
  EXPECT_EQ(message.Sender(), "printer@example.org");
}

TEST_F(MessageTest, AttachmentIsStreamedAsBase64OfEveryByte) {
  // Sizes around the base64 line (57 bytes) and the read chunk (8192 lines).
  const std::size_t kChunk = 57 * 8192;
  // kChunk is 57 * 8192 = 466944 bytes. Sizes 56, 57 and 58 straddle one base64 line, kChunk - 1
  // to kChunk + 1 straddle one read chunk, and 2 * kChunk + 100 crosses two chunks.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{56},
                           std::size_t{57}, std::size_t{58}, kChunk - 1,
                           kChunk, kChunk + 1, 2 * kChunk + 100}) {
    SCOPED_TRACE(size);
    const std::string path = root_.File("data.prn");
    const std::string bytes = Pattern(size);
    kttest::WriteFileBytes(path, bytes);
    Message message;
    ASSERT_EQ(message.SetTo(L"a@example.org"), HeaderStatus::kOk);
    message.SetBody(L"see attached");
    ASSERT_EQ(message.AttachFile(path, L"Dokument é 2026.prn"),
              win::ERROR_SUCCESS);
    const std::string text = Layout(message);
    EXPECT_TRUE(OnlyCrLf(text));
    const kttest::ParsedMail mail = kttest::ParseMail(text);
    ASSERT_TRUE(mail.has_attachment);
    EXPECT_EQ(mail.attachment_name, "Dokument é 2026.prn");
    EXPECT_EQ(mail.attachment_encoding, "base64");
    // EXPECT_TRUE on == keeps gtest from printing strings of up to about a megabyte when they
    // differ.
    EXPECT_TRUE(mail.attachment == bytes);
    EXPECT_EQ(mail.body, "see attached");
  }
}

TEST_F(MessageTest, SmallReadsGiveTheSameBytes) {
  const std::string path = root_.File("data.prn");
  kttest::WriteFileBytes(path, Pattern(1000));
  Message message;
  ASSERT_EQ(message.SetTo(L"a@example.org"), HeaderStatus::kOk);
  ASSERT_EQ(message.AttachFile(path, L"a.prn"), win::ERROR_SUCCESS);
  std::string text;
  // A 7-byte buffer forces reads much smaller than a line or chunk; a count of 0 ends the loop.
  char buffer[7];
  std::size_t count = 0;
  do {
    ASSERT_EQ(message.Read(buffer, sizeof(buffer), &count), win::ERROR_SUCCESS);
    text.append(buffer, count);
  } while (count > 0);
  EXPECT_EQ(kttest::ParseMail(text).attachment, Pattern(1000));
}

TEST_F(MessageTest, LineBreaksAndUnusableAddressesAreRefused) {
  Message message;
  EXPECT_EQ(message.SetTo(L"a@example.org\r\nBcc: evil@example.org"),
            HeaderStatus::kLineBreak);
  EXPECT_EQ(message.SetTo(L"a@example.org\n"), HeaderStatus::kLineBreak);
  EXPECT_EQ(message.SetFrom(L"me@example.org\rX: y"), HeaderStatus::kLineBreak);
  EXPECT_EQ(message.SetSubject(L"a\nb"), HeaderStatus::kLineBreak);
  EXPECT_EQ(message.SetHeader("X-Mailer", L"a\r\nb"), HeaderStatus::kLineBreak);
  // The file "x" does not exist, yet the result is ERROR_INVALID_NAME, so the name is checked
  // before the file is opened.
  EXPECT_EQ(message.AttachFile(root_.File("x"), L"a\r\nContent-Type: x"),
            win::ERROR_INVALID_NAME);
  EXPECT_EQ(message.SetTo(L""), HeaderStatus::kBadAddress);
  EXPECT_EQ(message.SetTo(L" , "), HeaderStatus::kBadAddress);
  EXPECT_EQ(message.SetTo(L"\"quoted\" <a b@example.org>"),
            HeaderStatus::kBadAddress);
  // Every SetTo call above failed, and a refused value leaves the recipient list untouched.
  EXPECT_TRUE(message.Recipients().empty());
  // An empty sender is the null sender, not an error.
  EXPECT_EQ(message.SetFrom(L""), HeaderStatus::kOk);
  EXPECT_EQ(message.Sender(), "");
}

TEST_F(MessageTest, AttachingWhatCannotBeReadGivesTheSystemError) {
  Message message;
  // Starts at -1 so the test can see that AttachFile writes 0 for a missing file.
  int step = -1;
  EXPECT_EQ(message.AttachFile(root_.File("missing.prn"), L"a.prn", &step),
            win::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(step, 0);
  EXPECT_EQ(message.AttachFile(root_.Path(), L"a.prn", &step),
            win::ERROR_ACCESS_DENIED);
  // A file that opens but fails to read reports the error when read.
  ASSERT_EQ(message.SetTo(L"a@example.org"), HeaderStatus::kOk);
  // /proc/self/mem opens, but reading from its start fails, so the error appears only in ReadAll.
  ASSERT_EQ(message.AttachFile("/proc/self/mem", L"a.prn"), win::ERROR_SUCCESS);
  std::string text;
  EXPECT_NE(message.ReadAll(&text), win::ERROR_SUCCESS);
}

}  // namespace
