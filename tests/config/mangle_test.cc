// Field tokens: the replacement walk, every value's format, dates from an
// automation date, "?RC?", and paths that job values cannot reshape.
#include <gtest/gtest.h>

#include "common/exception.h"
#include "common/jobaccess.h"
#include "common/mangle.h"
#include "platform/com/oledate.h"
#include "platform/text.h"
#include "tests/config/job_fixture.h"

namespace {

class MangleTest : public kttest::JobTest {
 protected:
  void SetDate(int year, int month, int day, int hour, int minute, int second) {
    platform::com::CalendarTime time;
    time.year = year;
    time.month = month;
    time.day = day;
    time.hour = hour;
    time.minute = minute;
    time.second = second;
    platform::com::DATE date = 0;
    ASSERT_TRUE(platform::com::CalendarToDate(time, &date));
    ASSERT_EQ(job()->put_PrintDate(date), platform::com::S_OK);
  }
};

TEST_F(MangleTest, ReplacesKnownTokensAndDropsStrayQuestionMarks) {
  SetJobLong(job(), &Ijob::put_SerialNumber, 42);
  SetJobLong(job(), &Ijob::put_ID, -1);
  SetJobText(job(), &Ijob::put_DocumentName, L"Report");
  SetJobText(job(), &Ijob::put_MachineName, L"\\\\HOST");
  SetJobText(job(), &Ijob::put_UserName, L"ann");
  SetJobText(job(), &Ijob::put_PrinterName, L"P1");
  SetJobLong(job(), &Ijob::put_ExceptionCode, 999);

  const struct {
    const wchar_t* text;
    const wchar_t* expected;
  } cases[] = {
      {L"C:\\Out\\?SN?.prn", L"C:\\Out\\42.prn"},
      {L"end?SN", L"endSN"},
      {L"Invoice?", L"Invoice"},
      {L"?sn?", L"sn"},
      {L"?XX?", L"XX"},
      {L"??SN?", L"42"},
      {L"?ID?", L"4294967295"},
      {L"?MN?/?UN?/?PN?/?DN?", L"HOST/ann/P1/Report"},
      {L"?OR?-?TP?-?EC?-?ED?", L"1-0-999-"},
      {L"?SN??SN?", L"4242"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Mangle(c.text, job()), c.expected) << platform::ToUtf8(c.text);
  }
  // A value is not scanned again.
  SetJobText(job(), &Ijob::put_DocumentName, L"?SN?");
  EXPECT_EQ(Mangle(L"?DN?", job()), L"?SN?");
  EXPECT_EQ(BstrToString(nullptr), L"");
}

TEST_F(MangleTest, DocumentNameWithoutExtensionAndFolders) {
  const struct {
    const wchar_t* name;
    const wchar_t* dx;
    const wchar_t* dy;
  } cases[] = {
      {L"C:\\Docs\\report.final.pdf", L"C:\\Docs\\report.final", L"report.final"},
      {L"C:/Docs\\sub/report.txt", L"C:/Docs\\sub/report", L"report"},
      {L"plain", L"plain", L"plain"},
      {L"C:\\my.dir\\file", L"C:\\my.dir\\file", L"file"},
      {L"/home/a.b/c.d", L"/home/a.b/c", L"c"},
  };
  for (const auto& c : cases) {
    SetJobText(job(), &Ijob::put_DocumentName, c.name);
    EXPECT_EQ(Mangle(L"?DX?", job()), c.dx) << platform::ToUtf8(c.name);
    EXPECT_EQ(Mangle(L"?DY?", job()), c.dy) << platform::ToUtf8(c.name);
  }
}

TEST_F(MangleTest, DateTokensComeFromThePrintDate) {
  // Never set: 30 December 1899, a Saturday.
  EXPECT_EQ(Mangle(L"?YE?-?MO?-?DA? ?HO?:?MI?:?SE? ?WD?", job()), L"1899-12-30 00:00:00 6");
  SetDate(2013, 3, 5, 9, 7, 3);
  EXPECT_EQ(Mangle(L"?YE?-?MO?-?DA? ?HO?:?MI?:?SE? ?WD?", job()), L"2013-03-05 09:07:03 2");
  SetDate(2026, 12, 31, 23, 59, 59);
  EXPECT_EQ(Mangle(L"?YE??MO??DA??HO??MI??SE??WD?", job()), L"202612312359594");
  // Outside the range a date can have: the date tokens are empty.
  ASSERT_EQ(job()->put_PrintDate(1e9), platform::com::S_OK);
  EXPECT_EQ(Mangle(L"[?YE?]", job()), L"[]");
}

TEST_F(MangleTest, RawContentsReadInTextMode) {
  const std::string path = root_.File("spool.prn");
  kttest::WriteFileBytes(path, std::string("one\r\ntwo\rthree\xFF\n\x1A" "after"));
  SetJobText(job(), &Ijob::put_PrintFilePath, platform::FromUtf8(path));
  EXPECT_EQ(Mangle(L"<?RC?>", job()), L"<one\ntwo\rthree\n>");

  SetJobText(job(), &Ijob::put_PrintFilePath, platform::FromUtf8(root_.File("missing.prn")));
  try {
    Mangle(L"?RC?", job());
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind(L"Unable to open print file for ?RC? field (mangle-", 0), 0u)
        << platform::ToUtf8(e.Message());
  }
  // Without the token the file is never opened.
  EXPECT_EQ(Mangle(L"?SN?", job()), L"0");
}

TEST_F(MangleTest, InsertedValuesCannotReshapeAPath) {
  const struct {
    const wchar_t* document;
    const wchar_t* path;
    const wchar_t* expected;
  } cases[] = {
      {L"../../etc/x", L"/out/?DN?", L"/out/_._.._etc_x"},
      {L"..", L"/out/?DN?/f", L"/out/__/f"},
      {L".", L"/out/?DN?", L"/out/_"},
      {L".", L"/out/.?DN?/f", L"/out/._/f"},
      // An inserted dot that would begin a name would hide the file; one the
      // configuration writes stands, and dots further in stand.
      {L"..", L"/out/?DN?.prn", L"/out/_..prn"},
      {L".profile", L"/out/?DN?/f", L"/out/_profile/f"},
      {L".a", L"/out/x?DN?", L"/out/x.a"},
      {L"a.b", L"/.out/.?DN?", L"/.out/.a.b"},
      // Control characters and bidirectional controls are dropped: the name
      // lists as what it is.
      {L"dash-\x202Etxt.exe", L"/out/?DN?", L"/out/dash-txt.exe"},
      {L"\x202A\x202B\x202C\x202D\x2066\x2067\x2068\x2069\x200E\x200F\x061Cok",
       L"/out/?DN?", L"/out/ok"},
      {L"a\tb\nc\x1F", L"/out/?DN?", L"/out/abc"},
      // Dropping a control does not make a dot component or a leading dot.
      {L".\x202E.", L"/out/?DN?/f", L"/out/__/f"},
      {L"\x200E.x", L"/out/?DN?", L"/out/_x"},
      {L"C:\\Docs\\a.pdf", L"/out/?DN?", L"/out/C:_Docs_a.pdf"},
      {L"a", L"/out/../?DN?", L"/out/../a"},
      {L"", L"/out/?DN?/x", L"/out//x"},
      // Output paths are cleaned of "*" and "?" afterwards: a value that
      // would become "." or ".." once they are gone is changed all the same.
      {L"..*", L"/out/?DN?/f", L"/out/__*/f"},
      {L"*.", L"/out/.?DN?/f", L"/out/.*_/f"},
      {L"*.hidden", L"/out/?DN?", L"/out/*_hidden"},
      {L"a*.", L"/out/?DN?/f", L"/out/a*./f"},
      // The print file's path is the service's own: it stands as it is.
      {L"../x", L"?PF?.pdf", L"/var/lib/kestrune/spool/KTA1.tmp.pdf"},
  };
  SetJobText(job(), &Ijob::put_PrintFilePath, L"/var/lib/kestrune/spool/KTA1.tmp");
  for (const auto& c : cases) {
    SetJobText(job(), &Ijob::put_DocumentName, c.document);
    EXPECT_EQ(ManglePath(c.path, job()), c.expected) << platform::ToUtf8(c.document);
  }
  // Outside paths nothing is changed.
  SetJobText(job(), &Ijob::put_DocumentName, L"../x");
  EXPECT_EQ(Mangle(L"/out/?DN?", job()), L"/out/../x");
}

}  // namespace
