#include "manager/controls/field_checks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/exception.h"
#include "manager/seams/system_seams.h"
#include "platform/com/activation.h"
#include "platform/text.h"
#include "platform/vbscript/activescript.h"
#include "tests/manager/support/fakes.h"
#include "tests/spooler/spooler_helpers.h"

namespace kttest {
namespace {

using manager::Answer;
using manager::Buttons;
using manager::Icon;
using manager::ServiceState;

class FieldChecksTest : public SeamsTest {
 protected:
  // The text of the one box shown, or "" when none was.
  std::wstring OnlyMessage() {
    EXPECT_LE(seams_.prompts.messages.size(), 1u);
    std::wstring text = seams_.prompts.messages.empty() ? L"" : seams_.prompts.messages[0].text;
    seams_.prompts.messages.clear();
    return text;
  }
};

TEST_F(FieldChecksTest, PrinterNames) {
  AddPrinterOn(L"Office", kPipePrefix + L"Office");
  const std::wstring in_use = L"This printer name is already used, please enter a unique name";
  const std::wstring port_in_use = L"This port name is already used, please enter a unique name";
  const std::wstring empty = L"Please enter a name for your virtual printer";
  const std::wstring bad = L"A printer name cannot contain a backslash, a comma or control characters";
  struct Case {
    std::wstring name;
    std::wstring original;
    std::wstring message;  // "": accepted
  };
  const Case cases[] = {
      {L"", L"", empty},
      {L"   ", L"", empty},
      {L"New Printer", L"", L""},
      {L"OFFICE", L"", in_use},
      {L"Office", L"Office", L""},  // the printer's own name, as it was
      // Its own name in other letter case: the spooler's port names ignore
      // case, so the rename could not be made.
      {L"OFFICE", L"Office", manager::kCaseOnlyRenameText},
      {L"com1:", L"", port_in_use},
      {kPipePrefix + L"Office", L"", bad},
      {L"a,b", L"", bad},
      {L"a\tb", L"", bad},
      {std::wstring(221, L'x'), L"", L"A printer name can have at most 220 characters"},
      {std::wstring(220, L'x'), L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.name));
    EXPECT_EQ(manager::CheckPrinterName(c.name, c.original), c.message.empty());
    if (!c.message.empty()) {
      ASSERT_EQ(seams_.prompts.messages.size(), 1u);
      EXPECT_EQ(seams_.prompts.messages[0].caption, L"Message");
      EXPECT_EQ(seams_.prompts.messages[0].owner, nullptr);
    }
    EXPECT_EQ(OnlyMessage(), c.message);
  }
}

TEST_F(FieldChecksTest, NotEmptyDriverAndExistingFile) {
  EXPECT_FALSE(manager::CheckNotEmpty(L"", L"To"));
  EXPECT_EQ(OnlyMessage(), L"Field To is required");
  EXPECT_TRUE(manager::CheckNotEmpty(L"x", L"To"));
  EXPECT_FALSE(manager::CheckDriverSelected(L""));
  EXPECT_EQ(OnlyMessage(), L"Please select a printer driver to continue");
  EXPECT_TRUE(manager::CheckDriverSelected(L"Generic PostScript"));

  const std::wstring folder = platform::FromUtf8(root_.Path());
  const std::wstring file = platform::FromUtf8(root_.File("job.prn"));
  WriteFileBytes(root_.File("job.prn"), "x");
  WindowHandle owner = reinterpret_cast<WindowHandle>(0x1);
  EXPECT_FALSE(manager::CheckFileExists(folder, owner));
  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_EQ(seams_.prompts.messages[0].caption, L"Error");
  EXPECT_EQ(seams_.prompts.messages[0].owner, owner);
  EXPECT_EQ(OnlyMessage(), L"File does not exist.");
  EXPECT_FALSE(manager::CheckFileExists(file + L".missing", owner));
  EXPECT_EQ(OnlyMessage(), L"File does not exist.");
  EXPECT_TRUE(manager::CheckFileExists(file, owner));
}

TEST_F(FieldChecksTest, OutputPaths) {
  seams_.drives.remote = {{L"X:", L"\\\\server\\share"}};
  const std::wstring mapped =
      L"You have selected a mapped drive which the Kestrune service will not be able to reach. "
      L"Use a UNC path instead to write to a mapped drive.\n\nWould you like to convert to a "
      L"UNC path now?";
  const std::wstring local_system =
      L"You have entered a UNC path to a network share but the Kestrune service is running "
      L"under the LocalSystem account which only has local access rights.\n\nIn order to write "
      L"to a network path you should use the Run As action.";

  // Local paths and paths that begin with a field token: no check.
  for (const wchar_t* path : {L"/var/out/?SN?.prn", L"?DN?", L"C:\\Archive\\?SN?.prn", L""}) {
    EXPECT_TRUE(manager::CheckOutputPath(path).accepted);
    EXPECT_EQ(OnlyMessage(), L"");
  }

  // A mapped drive, answered No: refused, unchanged.
  seams_.prompts.QueueAnswer(Answer::kNo);
  manager::PathCheck check = manager::CheckOutputPath(L"X:\\jobs\\?SN?.prn");
  EXPECT_FALSE(check.accepted);
  EXPECT_FALSE(check.replacement);
  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_EQ(seams_.prompts.messages[0].caption, L"Kestrune");
  EXPECT_EQ(seams_.prompts.messages[0].buttons, Buttons::kYesNo);
  EXPECT_EQ(seams_.prompts.messages[0].icon, Icon::kWarning);
  EXPECT_EQ(OnlyMessage(), mapped);

  // Yes: still refused, now showing the share's path.
  seams_.prompts.QueueAnswer(Answer::kYes);
  check = manager::CheckOutputPath(L"X:\\jobs\\?SN?.prn");
  EXPECT_FALSE(check.accepted);
  EXPECT_EQ(check.replacement, L"\\\\server\\share\\jobs\\?SN?.prn");
  EXPECT_EQ(OnlyMessage(), mapped);

  // The share's path: a warning while the service runs as the local system
  // account, then accepted; nothing when it runs otherwise or is not there.
  seams_.service_control.QueueStates({ServiceState::kRunning});
  seams_.service_control.local_system = true;
  EXPECT_TRUE(manager::CheckOutputPath(*check.replacement).accepted);
  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_EQ(seams_.prompts.messages[0].caption, L"Kestrune 3");
  EXPECT_EQ(OnlyMessage(), local_system);
  seams_.service_control.local_system = false;
  EXPECT_TRUE(manager::CheckOutputPath(*check.replacement).accepted);
  EXPECT_EQ(OnlyMessage(), L"");
  seams_.service_control.local_system = true;
  seams_.service_control.QueueStates({ServiceState::kNotInstalled});
  EXPECT_TRUE(manager::CheckOutputPath(*check.replacement).accepted);
  EXPECT_EQ(OnlyMessage(), L"");
}

TEST_F(FieldChecksTest, ScriptsAreParsedInTheirOwnLanguage) {
  EXPECT_TRUE(manager::CheckScript(L"x = 1", L"VBScript", nullptr));
  ASSERT_EQ(seams_.scripts.checks.size(), 1u);
  EXPECT_EQ(seams_.scripts.checks[0].language, L"VBScript");
  EXPECT_EQ(seams_.scripts.checks[0].code, L"x = 1");
  EXPECT_EQ(OnlyMessage(), L"");

  seams_.scripts.fail_with = L"Error at line 2 column 1";
  EXPECT_FALSE(manager::CheckScript(L"x = 1\nIf", L"VBScript", nullptr));
  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_EQ(seams_.prompts.messages[0].caption, L"Kestrune Script Editor");
  EXPECT_EQ(seams_.prompts.messages[0].icon, Icon::kWarning);
  EXPECT_EQ(OnlyMessage(), L"Error at line 2 column 1");
}

TEST_F(FieldChecksTest, TheScriptHostFindsTheLineOfASyntaxErrorWithoutRunningTheScript) {
  namespace com = platform::com;
  ASSERT_EQ(com::RegisterServer(com::VBScriptServerPath()), com::S_OK);
  manager::IScriptChecker& checker = manager::SystemScriptChecker();
  const std::string marker = root_.File("ran");
  // Parsed only: the statement that would create the marker never runs.
  EXPECT_NO_THROW(checker.CheckSyntax(
      L"Set fso = CreateObject(\"Scripting.FileSystemObject\")\n"
      L"fso.CreateTextFile(\"" + platform::FromUtf8(marker) + L"\")\n",
      L"VBScript"));
  EXPECT_FALSE(std::filesystem::exists(marker));
  try {
    checker.CheckSyntax(L"x = 1\ny = 2\nIf x Then\n", L"VBScript");
    FAIL() << "no syntax error reported";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find(L"line 4"), std::wstring::npos) << platform::ToUtf8(e.Message());
  }
}

}  // namespace
}  // namespace kttest
