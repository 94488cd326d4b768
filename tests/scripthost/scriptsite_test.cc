// The script host against the real engine and job object, each registered
// in the test's own state root.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/exception.h"
#include "common/jobstop.h"
#include "common/scriptsite.h"
#include "ktjob/ijob.h"
#include "ktjob/ilog.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/text.h"
#include "platform/vbscript/activescript.h"
#include "tests/support/temp_root.h"

namespace com = platform::com;

namespace {

// Collects what the job logs, one entry per Write or Error call in call order, with errors marked
// "[Error]", so tests can compare log_.lines whole; raw writes are dropped.
class RecordingLog final : public ILog {
 public:
  void Error(const std::wstring& text, const bool&, const WindowHandle&) override { lines.push_back(L"[Error]" + text); }
  void Write(const std::wstring& text, const bool&, const WindowHandle&) override { lines.push_back(text); }
  void WriteRaw(const char*, int) override {}
  std::vector<std::wstring> lines;
};

class ScriptSiteTest : public kttest::RootTest {
 protected:
  // Both servers must be registered before CreateObject can find the job by its ProgID; each
  // ASSERT ends the test before any script runs if a step fails.
  void SetUp() override {
    ASSERT_EQ(com::RegisterServer(JobServerPath()), com::S_OK);
    ASSERT_EQ(com::RegisterServer(com::VBScriptServerPath()), com::S_OK);
    ASSERT_EQ(com::CreateObject(kJobProgId, IID_Ijob, job_.PutVoid()), com::S_OK);
    // The logger travels as an integer holding the ILog pointer; a script's LogMessage calls reach
    // log_ through it.
    job_->SetLogger(reinterpret_cast<com::ULONG_PTR>(static_cast<ILog*>(&log_)));
  }

  // Runs through a fresh site, as every caller does; the Exception's text
  // when the run fails, "" otherwise.
  std::string Run(const std::wstring& script, bool parse_only = false, com::VARIANT* result = nullptr,
                  const std::wstring& language = L"VBScript", bool with_job = true) {
    // A new site per call, so no script variable carries over from one Run to the next within a
    // test.
    const com::ComPtr<ScriptSite> site(ScriptSite::Create());
    try {
      // With with_job false the site gets a null job, so neither JobInfo nor the bare field names
      // exist for the script.
      site->Run(script, language, with_job ? job_.Get() : nullptr, result, parse_only);
    } catch (const Exception& e) {
      // Only Exception is caught; any other exception type leaves Run and fails the test.
      return platform::ToUtf8(e.Message());
    }
    return "";
  }

  // A null BSTR and an empty one both give L"", which is what the tests expect from a field no
  // script changed.
  std::wstring PrinterName() {
    com::BSTR s = nullptr;
    job_->get_PrinterName(&s);
    std::wstring text = s ? com::BstrToWString(s) : L"";
    com::SysFreeString(s);
    return text;
  }

  // Declared before job_, so the apartment is set up before the job exists and torn down only
  // after job_ has released it.
  com::Apartment apartment_;
  com::ComPtr<Ijob> job_;
  RecordingLog log_;
};

TEST_F(ScriptSiteTest, StatementsReadAndWriteTheJobByGlobalNameAndThroughJobInfo) {
  // Bare names and JobInfo.<field> reach the same job: Len("HP") + 1 = 3 pages, logged as "pages
  // 3".
  EXPECT_EQ(Run(L"PrinterName = \"HP\"\nJobInfo.TotalPages = Len(PrinterName) + 1\n"
                L"JobInfo.LogMessage \"pages \" & TotalPages\nLogMessage \"done\""),
            "");
  EXPECT_EQ(PrinterName(), L"HP");
  com::LONG pages = 0;
  job_->get_TotalPages(&pages);
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(log_.lines, (std::vector<std::wstring>{L"pages 3", L"done"}));
}

TEST_F(ScriptSiteTest, SyntaxErrorNamesItsLineAndColumnFromOne) {
  // The engine stops at the end of line 3 (0-based line 2, column 10).
  EXPECT_EQ(Run(L"x = 1\ny = 2\nz = (x + y\nPrinterName = \"no\""), "Error at line 3 column 11");
  EXPECT_EQ(PrinterName(), L"");
}

TEST_F(ScriptSiteTest, RuntimeErrorGivesLineSourceAndDescriptionAfterEarlierLinesTookEffect) {
  EXPECT_EQ(Run(L"PrinterName = \"first\"\nx = 1 / 0\nPrinterName = \"second\""),
            "Script runtime error in line: 2 column: 1\r\nVBScript runtime error\r\nDivision by zero\r\n");
  // The line before the failing one has already run and its value stays; the line after it never
  // runs.
  EXPECT_EQ(PrinterName(), L"first");
}

TEST_F(ScriptSiteTest, UnknownLanguageFailsToCreateTheEngine) {
  EXPECT_EQ(Run(L"x = 1", false, nullptr, L"NoSuchScript"), "Failed to create script engine (scriptsite-118)");
  EXPECT_EQ(Run(L"x = 1", false, nullptr, L"vbscript"), "");  // language names ignore case
}

// The engine this library registers under ParselessScript is treated like an unknown language: the
// same creation error, and nothing runs.
TEST_F(ScriptSiteTest, AnEngineWithoutAParserCountsAsNone) {
  ASSERT_EQ(com::RegisterServer(kttest::BinDir() + "/libkt_test_parseless_engine.so"), com::S_OK);
  EXPECT_EQ(Run(L"PrinterName = \"changed\"", false, nullptr, L"ParselessScript"),
            "Failed to create script engine (scriptsite-118)");
  EXPECT_EQ(PrinterName(), L"");
}

TEST_F(ScriptSiteTest, ExpressionEvaluatesAgainstTheJob) {
  job_->put_PrinterName(const_cast<com::OLECHAR*>(L"HP"));
  com::Variant result;
  // Given a result, the text is evaluated as an expression, so "=" compares "HP" with "HP" and
  // gives Boolean true.
  EXPECT_EQ(Run(L"PrinterName = \"HP\"", false, &result), "");
  EXPECT_EQ(result.vt, com::VT_BOOL);
  EXPECT_EQ(result.boolVal, com::VARIANT_TRUE);
  com::Variant number;
  EXPECT_EQ(Run(L"TotalPages + 2", false, &number), "");
  EXPECT_EQ(number.vt, com::VT_I4);
  // TotalPages was never set, so 0 + 2 = 2, returned as a 4-byte integer.
  EXPECT_EQ(number.lVal, 2);
  EXPECT_EQ(PrinterName(), L"HP");  // "=" compared, it did not assign
}

// Interrupt, from another thread, ends scripts that would never end by
// themselves, at a statement or a loop turn, past On Error Resume Next.
TEST_F(ScriptSiteTest, InterruptFromAnotherThreadStopsAnEndlessScript) {
  // Each script loops forever in its own way: a bare Do loop, While under On Error Resume Next, a
  // For with Step 0, a Sub that keeps failing while errors are ignored, and For Each inside Do.
  const wchar_t* endless[] = {
      L"Do : Loop",
      L"On Error Resume Next\nWhile True : Wend",
      L"For i = 1 To 2 Step 0 : Next",
      L"Sub Again\n  On Error Resume Next\n  Do\n    x = 1 / 0\n  Loop\nEnd Sub\nAgain",
      L"Dim a(2)\nDo\n  For Each v In a : Next\nLoop",
  };
  for (const wchar_t* script : endless) {
    const com::ComPtr<ScriptSite> site(ScriptSite::Create());
    // The lambda holds site by reference; the join below comes before site goes out of scope at
    // the end of the loop body.
    std::thread stopper([&] {
      // The delay aims to land Interrupt while the script is already looping rather than before
      // Run starts.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      site->Interrupt();
    });
    std::string error;
    try {
      site->Run(script, L"VBScript", job_.Get(), nullptr, false);
    } catch (const Exception& e) {
      error = platform::ToUtf8(e.Message());
    }
    stopper.join();
    EXPECT_EQ(error, "The script was stopped before its end.") << platform::ToUtf8(script);
  }
}

// A stop of the service interrupts the script that runs, and one that
// starts afterwards stops before its first statement.
TEST_F(ScriptSiteTest, AServiceStopInterruptsTheRunningScriptAndTheNextOne) {
  // JobStop is one instance for the whole process, so it is reset first and again at the end so
  // that other tests run unaffected.
  JobStop::Instance().Reset();
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    JobStop::Instance().Request();
  });
  EXPECT_EQ(Run(L"Do\n  x = x + 1\nLoop"), "The script was stopped before its end.");
  stopper.join();
  // Once requested, the stop persists: every later site refuses to run, for statements and
  // expressions alike, until Reset.
  EXPECT_TRUE(JobStop::Instance().Cut());
  EXPECT_EQ(Run(L"PrinterName = \"late\""), "The script was stopped before its end.");
  EXPECT_EQ(PrinterName(), L"");
  com::Variant result;
  EXPECT_EQ(Run(L"1 + 1", false, &result), "The script was stopped before its end.");
  JobStop::Instance().Reset();
  EXPECT_EQ(Run(L"PrinterName = \"again\""), "");
  EXPECT_EQ(PrinterName(), L"again");
}

TEST_F(ScriptSiteTest, ParseOnlyRunsNothing) {
  // Option Explicit with an undeclared name and Err.Raise would only fail when run; parse-only
  // checks syntax, and the field stays untouched.
  EXPECT_EQ(Run(L"Option Explicit\nPrinterName = \"changed\"\nUndeclared = 1\nErr.Raise 5", true), "");
  EXPECT_EQ(PrinterName(), L"");
  // "If x Then" is 9 characters long, so the missing End If is reported at column 10, just past
  // its end.
  EXPECT_EQ(Run(L"If x Then", true), "Error at line 1 column 10");
}

TEST_F(ScriptSiteTest, SetLoggerIsNotVisibleToScripts) {
  // SetLogger exists on Ijob (the fixture calls it), but a script cannot reach it, so the call
  // fails as an unsupported method.
  EXPECT_EQ(Run(L"JobInfo.SetLogger 0"),
            "Script runtime error in line: 1 column: 1\r\nVBScript runtime error\r\n"
            "Object doesn't support this property or method\r\n");
}

TEST_F(ScriptSiteTest, UndeclaredNameUnderOptionExplicitNamesIt) {
  std::string error = Run(L"Option Explicit\nNoSuchField = 1");
  EXPECT_EQ(error, "Script runtime error in line: 2 column: 1\r\nVBScript runtime error\r\n"
                   "Variable is undefined: 'NoSuchField'\r\n");
}

TEST_F(ScriptSiteTest, OutsideObjectsByProgIdAndTheirErrors) {
  // The second job is created separately by ProgID: its "copy" plus "!" ends up in this job's
  // PrinterName. Under On Error Resume Next the two failures only set Err.Number, logged as 13 and
  // 429.
  EXPECT_EQ(Run(L"Set other = CreateObject(\"ktjob.job\")\nother.PrinterName = \"copy\"\n"
                L"PrinterName = other.PrinterName & \"!\"\n"
                L"On Error Resume Next\nTotalPages = \"many\"\nLogMessage Err.Number\n"
                L"Set none = CreateObject(\"No.Such.Thing\")\nLogMessage Err.Number"),
            "");
  EXPECT_EQ(PrinterName(), L"copy!");
  EXPECT_EQ(log_.lines, (std::vector<std::wstring>{L"13", L"429"}));
}

TEST_F(ScriptSiteTest, ForEachWalksAnOutsideCollectionThroughItsEnumerator) {
  ASSERT_EQ(com::RegisterServer(kttest::BinDir() + "/libkt_test_collection.so"), com::S_OK);
  // The first loop logs a string, a Long and an object; Exit For stops the second at n = 2 of 3
  // items; enumerating Failing sets Err 70; JobInfo is not a collection, so its loop body never
  // runs and Err becomes 451.
  EXPECT_EQ(Run(L"Set c = CreateObject(\"KtTest.Collection\")\n"
                L"For Each x In c\n"
                L"  If IsObject(x) Then LogMessage \"object \" & x.Name Else LogMessage TypeName(x) & \" \" & x\n"
                L"Next\n"
                L"For Each x In c : n = n + 1 : If n = 2 Then Exit For\n"
                L"Next\n"
                L"LogMessage n & \" of \" & c.Count\n"
                L"On Error Resume Next\n"
                L"For Each x In c.Failing : Next\n"
                L"LogMessage Err.Number\n"
                L"Err.Clear\n"
                L"For Each x In JobInfo : LogMessage \"never\" : Next\n"
                L"LogMessage Err.Number & \" \" & Err.Description"),
            "");
  EXPECT_EQ(log_.lines, (std::vector<std::wstring>{L"String first", L"Long 2", L"object named", L"2 of 3", L"70",
                                                   L"451 Object not a collection"}));
}

TEST_F(ScriptSiteTest, WithoutAJobTheScriptStillRuns) {
  EXPECT_EQ(Run(L"x = 1 + 1", false, nullptr, L"VBScript", false), "");
  // Only a failure is checked here, not the message text.
  EXPECT_NE(Run(L"JobInfo.TotalPages = 1", false, nullptr, L"VBScript", false), "");
}

TEST_F(ScriptSiteTest, SiteAnswersItsInterfaces) {
  const com::ComPtr<ScriptSite> site(ScriptSite::Create());
  void* p = nullptr;
  // The site answers the debug interface, and OnScriptErrorDebug clears enter, so script errors
  // come back to Run instead of entering a debugger.
  EXPECT_EQ(site->QueryInterface(com::IID_IActiveScriptSiteDebug, &p), com::S_OK);
  ASSERT_NE(p, nullptr);
  auto* debug = static_cast<com::IActiveScriptSiteDebug*>(p);
  bool enter = true;
  EXPECT_EQ(debug->OnScriptErrorDebug(nullptr, &enter, nullptr), com::S_OK);
  EXPECT_FALSE(enter);
  debug->Release();
  // IDispatch is refused, with p reset to null.
  EXPECT_EQ(site->QueryInterface(com::IID_IDispatch, &p), win::E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  com::IUnknown* item = nullptr;
  // A new site has no job until Run gives it one, so asking for JobInfo fails.
  EXPECT_EQ(site->GetItemInfo(L"JobInfo", com::SCRIPTINFO_IUNKNOWN, &item, nullptr), win::E_FAIL);  // no job set
}

}  // namespace

namespace {

// The command-line runner: fields in, log lines and fields out, the host's
// error text and exit code 1 on failure.
TEST(VbsRun, RunsAScriptFileAgainstAJob) {
  kttest::TempRoot root;
  const std::string script = root.File("s.vbs");
  kttest::WriteFileBytes(script, "LogMessage \"hello \" & PrinterName\nDocumentName = \"doc\"\nx = 1 / 0\n");
  const std::string command = kttest::BinDir() + "/vbsrun " + script + " PrinterName=HP TotalPages=3 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(output.find("log: hello HP\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Script runtime error in line: 3 column: 1\r\nVBScript runtime error\r\nDivision by zero\r\n"),
            std::string::npos) << output;
  EXPECT_NE(output.find("\nDocumentName=doc\n"), std::string::npos) << output;
  EXPECT_NE(output.find("\nTotalPages=3\n"), std::string::npos) << output;
}

}  // namespace
