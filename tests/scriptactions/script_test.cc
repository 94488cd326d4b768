// The Script action: its default test fields, runs on the job, flow flags,
// errors, summary and persistence.
#include <gtest/gtest.h>

#include <cmath>

#include "common/actions/actionlist.h"
#include "common/actions/script.h"
#include "common/exception.h"
#include "common/scriptsite.h"
#include "platform/com/oledate.h"
#include "platform/text.h"
#include "tests/scriptactions/script_fixture.h"

namespace {

using kttest::ProbeAction;

// Returns a shared_ptr so the script can be added to an ActionList's children as well as run
// alone.
std::shared_ptr<Script> ScriptOf(const std::wstring& code, const std::wstring& language = L"VBScript") {
  auto script = std::make_shared<Script>();
  script->SetCode(code);
  script->SetLanguage(language);
  return script;
}

class ScriptTest : public kttest::ScriptJobTest {};

TEST_F(ScriptTest, DefaultTestFieldsRunAndFillTheJob) {
  Script script;
  EXPECT_EQ(script.Language(), L"VBScript");
  EXPECT_EQ(script.Code(), L"");
  // As the script editor's test run does it.
  const platform::com::ComPtr<ScriptSite> site(ScriptSite::Create());
  EXPECT_NO_THROW(site->Run(script.TestFields(), script.Language(), job(), nullptr, false));
  EXPECT_EQ(Text(&Ijob::get_PrintFilePath), L"C:\\Archive\\Test.ps");
  EXPECT_EQ(Text(&Ijob::get_DocumentName), L"My Test Document");
  EXPECT_EQ(Text(&Ijob::get_DataType), L"RAW");
  EXPECT_EQ(Text(&Ijob::get_PrinterName), L"HP LaserJet");
  EXPECT_EQ(Number(&Ijob::get_SerialNumber), 999);
  EXPECT_EQ(Number(&Ijob::get_ID), 1234);
  EXPECT_EQ(Number(&Ijob::get_TotalPages), 1);
  EXPECT_EQ(Number(&Ijob::get_Copies), 1);
  platform::com::DATE printed = 0;
  job()->get_PrintDate(&printed);
  // The fields set PrintDate = Now. DATE counts days, so 1.0 / 24 allows one hour of difference
  // from the local time.
  EXPECT_LT(std::fabs(printed - platform::com::LocalNow()), 1.0 / 24);
}

TEST_F(ScriptTest, DefaultTestFieldsText) {
  const std::wstring fields = Script().TestFields();
  // 54 is the exact length of the expected opening comment line plus the apostrophe that starts
  // the next line.
  EXPECT_EQ(fields.substr(0, 54), L"' Edit the variables in this file to populate global\n'");
  EXPECT_NE(fields.find(L"\nOption Explicit\n\n\nPrintFilePath = \"C:\\Archive\\Test.ps\"\n\nPrintDate = Now\n"),
            std::wstring::npos);
  // 30 characters cover the PrinterName line and the two blank lines that end the text.
  EXPECT_EQ(fields.substr(fields.size() - 30), L"PrinterName = \"HP LaserJet\"\n\n\n");
}

TEST_F(ScriptTest, RunLogsAndChangesTheJobForTheFollowingActions) {
  // UCase runs inside the engine and the result is written to the job. JobInfo.LogMessage writes
  // to the job's log.
  ScriptOf(L"DocumentName = UCase(\"report\")\nJobInfo.LogMessage \"from script\"")->Run(job(), false);
  EXPECT_EQ(Text(&Ijob::get_DocumentName), L"REPORT");
  const std::vector<std::string> lines = LogTexts();
  ASSERT_FALSE(lines.empty());
  // "Running script." is logged before anything the script itself writes.
  EXPECT_EQ(lines.front(), "Running script.");
}

TEST_F(ScriptTest, SkipNextActionSkipsTheNextAction) {
  std::vector<std::string> trace;
  ActionList list;
  // Setting SkipNextAction skips just the next action in the list; the third probe still runs.
  list.children().Add(ScriptOf(L"SkipNextAction = True"));
  list.children().Add(std::make_shared<ProbeAction>("skipped", &trace));
  list.children().Add(std::make_shared<ProbeAction>("runs", &trace));
  list.Run(job(), false);
  EXPECT_EQ(trace, std::vector<std::string>{"runs"});
}

TEST_F(ScriptTest, RuntimeErrorIsRecordedAndTheListGoesOn) {
  std::vector<std::string> trace;
  ActionList list;
  // A division by zero at run time is recorded on the job, through the Exception flag and its
  // description, instead of stopping the list.
  list.children().Add(ScriptOf(L"x = 1\ny = x / 0"));
  list.children().Add(std::make_shared<ProbeAction>("next", &trace));
  list.Run(job(), false);
  EXPECT_EQ(trace, std::vector<std::string>{"next"});
  EXPECT_TRUE(JobFlag(job(), &Ijob::get_Exception));
  EXPECT_NE(Text(&Ijob::get_ExceptionDescription).find(L"Division by zero"), std::wstring::npos);
}

TEST_F(ScriptTest, UnknownLanguageFailsAndRunsNothing) {
  try {
    // The engine can't be created, so no code runs and PrinterName keeps its initial empty text.
    ScriptOf(L"PrinterName = \"changed\"", L"Klingon")->Run(job(), false);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), L"Failed to create script engine (scriptsite-118)");
  }
  EXPECT_EQ(Text(&Ijob::get_PrinterName), L"");
}

TEST_F(ScriptTest, SummaryIsTheFirstLineUpTo41Characters) {
  struct Case {
    std::wstring code;
    std::wstring summary;
  } cases[] = {
      {L"", L""},
      {std::wstring(60, L'x') + L"\nsecond", std::wstring(41, L'x')},
      {L"\nPrinterName = 1", L"\n"},
      {L"a = 1\tcomment", L"a = 1"},
      {L"a = 1\r\nb = 2", L"a = 1"},
      {L"short", L"short"},
  };
  // Summaries stop at 41 characters or at the first tab or CR. Empty code gives an empty summary,
  // and code that starts with a newline gives "\n".
  for (const Case& c : cases) EXPECT_EQ(ScriptOf(c.code)->GetSummary(), c.summary) << platform::ToUtf8(c.code);
  Script script;
  EXPECT_EQ(script.GetName(), L"Script");
  EXPECT_EQ(script.GetDescription(), L"Run a VBScript script");
  EXPECT_TRUE(script.IsAvailable());
}

TEST_F(ScriptTest, PersistenceRoundTrip) {
  // The code holds < and & so the round trip shows they survive XML escaping.
  auto script = ScriptOf(L"If a < b & c Then\n  x = \"q\"\nEnd If", L"VBScript");
  script->SetTestFields(L"PrinterName = \"T\"");
  const std::string xml = Written(*script);
  // Elements are written in the order Language, Code, TestFields.
  EXPECT_LT(xml.find("<Language>"), xml.find("<Code>"));
  EXPECT_LT(xml.find("<Code>"), xml.find("<TestFields>"));
  Actions read = ReadActions(xml);
  ASSERT_EQ(read.size(), 1u);
  auto* copy = dynamic_cast<Script*>(read.children()[0].get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Code(), script->Code());
  EXPECT_EQ(copy->Language(), L"VBScript");
  EXPECT_EQ(copy->TestFields(), L"PrinterName = \"T\"");
}

}  // namespace
