// The live log view's lines: markup, escaping, links, the 101-line window and
// the progress dots.
#include "manager/window/log_lines.h"

#include <gtest/gtest.h>

namespace {

using manager::LogLines;

TEST(LogLines, MarksUpErrorsAndFileLinksOverEscapedText) {
  struct Case {
    std::wstring text;
    std::wstring html;
  };
  const Case cases[] = {
      {L"Connected to Kestrune service", L"Connected to Kestrune service"},
      {L"12:00 [Error]Disk full", L"<font color='red'>12:00 [Error]Disk full</font>"},
      {L"Writing to file:///out/a.prn",
       L"Writing to <a href='file:///out/a.prn'>/out/a.prn</a>"},
      // Job-controlled text never becomes markup, neither in the text nor in
      // a link's target.
      {L"Job <b>x</b> & 'y'", L"Job &lt;b&gt;x&lt;/b&gt; &amp; &#39;y&#39;"},
      {L"Writing to file:///o/x'><script>.prn",
       L"Writing to <a href='file:///o/x&#39;&gt;&lt;script&gt;.prn'>/o/x&#39;&gt;&lt;script&gt;.prn</a>"},
      // Controls come escaped by the service, and stay as they came, in the
      // text and in a link.
      {L"[Error]>> \\x1B]0;title\\x07 \\u2028",
       L"<font color='red'>[Error]&gt;&gt; \\x1B]0;title\\x07 \\u2028</font>"},
      {L"Appending to file:///o/a\\u0085b\\x7F.prn",
       L"Appending to <a href='file:///o/a\\u0085b\\x7F.prn'>/o/a\\u0085b\\x7F.prn</a>"},
      // An error line with a link: the link stays inside the red text.
      {L"[Error]Cannot write file:///o/b",
       L"<font color='red'>[Error]Cannot write <a href='file:///o/b'>/o/b</a></font>"},
  };
  for (const Case& c : cases) {
    LogLines lines;
    lines.Add(c.text);
    EXPECT_EQ(lines.Html(0), c.html);
    EXPECT_EQ(lines.Text(0), c.text);
  }
}

TEST(LogLines, KeepsTheLast101LinesAndAppendsDotsToTheLastLine) {
  LogLines lines;
  lines.Add(L".");  // nothing to append to: a line of its own
  EXPECT_EQ(lines.Count(), 1u);
  lines.Add(L"Connecting to Kestrune service");
  lines.Add(L".");
  lines.Add(L".");
  EXPECT_EQ(lines.Count(), 2u);
  EXPECT_EQ(lines.Html(1), L"Connecting to Kestrune service..");

  for (int i = 0; i < 99; ++i) lines.Add(L"line " + std::to_wstring(i));
  ASSERT_EQ(lines.Count(), 101u);
  EXPECT_EQ(lines.Html(0), L".");
  lines.Add(L"line 99");  // the 102nd pushes out the first
  EXPECT_EQ(lines.Count(), 101u);
  EXPECT_EQ(lines.Html(0), L"Connecting to Kestrune service..");
  // A dot on a full view still drops the oldest line first.
  lines.Add(L".");
  EXPECT_EQ(lines.Count(), 100u);
  EXPECT_EQ(lines.Html(99), L"line 99.");
  EXPECT_EQ(lines.Html(100), L"*");

  lines.Clear();
  lines.Add(L".");
  EXPECT_EQ(lines.Count(), 1u);
}

// What Copy Log puts on the clipboard: each row's own text, without the
// view's colour or link markup and without its escapes.
TEST(LogLines, AllTextIsEveryRowsPlainTextWithCrLf) {
  LogLines lines;
  lines.Add(L"one");
  lines.Add(L".");
  lines.Add(L"[Error]<two> & \"three\" 'four'");
  lines.Add(L"Writing to file:///out/a&b.prn");
  EXPECT_EQ(lines.AllText(), L"one.\r\n[Error]<two> & \"three\" 'four'\r\n"
                             L"Writing to file:///out/a&b.prn\r\n");
}

TEST(LogLines, LinkPathTakesOnlyFileLinks) {
  EXPECT_EQ(LogLines::LinkPath(L"file:///out/a b.prn"), L"/out/a b.prn");
  EXPECT_EQ(LogLines::LinkPath(L"http://example.org/"), std::nullopt);
  EXPECT_EQ(LogLines::LinkPath(L"FILE:///x"), std::nullopt);
}

}  // namespace
