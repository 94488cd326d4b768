// The editors of Write File, Distiller, Reprint and Run Program under a
// private X server: each form's controls, and what OK and Cancel leave in
// the action.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>

#include "common/actions/distiller.h"
#include "common/actions/reprint.h"
#include "common/actions/runprogram.h"
#include "common/actions/writefileout.h"
#include "manager/editor_values.h"
#include "manager/output_action_editors.h"
#include "manager/output_action_forms.h"
#include "platform/text.h"
#include "tests/manager/editors/editor_test_support.h"
#include "tests/manager/support/dialog_hook.h"
#include "tests/manager/support/fakes.h"

namespace {

using kttest::ControlSpec;
using kttest::DialogHook;
using kttest::SetChecked;
using kttest::SetTextOf;
using kttest::TextOf;
using namespace manager::output_ids;

class OutputEditors : public kttest::SeamsTest {
 protected:
  // Answers the next dialog with `id` after `fill` ran on it.
  void Answer(int id, std::function<void(wxDialog&)> fill = {}) {
    hook_.Answer({{}, {}, id, std::move(fill)});
  }
  const kttest::ShownDialog& Shown(std::size_t i = 0) const { return hook_.Shown().at(i); }

  DialogHook hook_;
};

EditFlags Flags(bool plain_path, bool is_text = false, bool is_xps = false) {
  EditFlags flags{};
  flags.PlainPath = plain_path;
  flags.IsText = is_text;
  flags.IsXPS = is_xps;
  return flags;
}

TEST_F(OutputEditors, WriteFileForm) {
  WriteFileOut action;
  action.SetPath(L"/srv/out/?SN?.prn");
  EditFlags flags = Flags(false);
  Answer(wxID_CANCEL, [](wxDialog& form) {
    EXPECT_EQ(form.GetId(), 10000);
    EXPECT_EQ(kttest::StaticBoxLabels(form), std::vector<std::wstring>{L"Path"});
    kttest::ExpectControls(
        form, {
                  {kPath, "wxTextCtrl", L"", "FilePathValidator"},
                  {kPathInsertField, "InsertFieldButton", L"Insert Field", ""},
                  {kWriteFileAppend, "wxCheckBox", L"Append File", "wxGenericValidator"},
                  {wxID_OK, "wxButton", L"&OK", ""},
                  {wxID_CANCEL, "wxButton", L"&Cancel", ""},
                  {kWriteFileHelp, "HelpButton", L"&Help", ""},
              });
    EXPECT_EQ(kttest::Control(form, kPath).GetSize().x >= 300, true);
  });
  EXPECT_FALSE(manager::EditWriteFile(action, nullptr, &flags));
  EXPECT_EQ(Shown().title, L"Write File Action");
  EXPECT_EQ(Shown().class_name, "WriteFileDialog");
}

// A new action gets the default path before the dialog opens, and keeps it
// when the dialog is cancelled; a path that is set is shown as it is.
TEST_F(OutputEditors, WriteFileDefaultPathStaysAfterCancel) {
  struct Case {
    EditFlags flags;
    std::wstring initial;
    std::wstring expected;
  };
  Case cases[] = {
      {Flags(false, true, true), L"", manager::DefaultWriteFilePath(true, false)},
      {Flags(false, false, true), L"", manager::DefaultWriteFilePath(false, true)},
      {Flags(true), L"", manager::DefaultWriteFilePath(false, false)},
      {Flags(false, true), L"/srv/out/x.PRN", L"/srv/out/x.PRN"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.expected));
    WriteFileOut action;
    action.SetPath(c.initial);
    std::wstring shown;
    Answer(wxID_CANCEL, [&](wxDialog& form) { shown = TextOf(form, kPath); });
    EXPECT_FALSE(manager::EditWriteFile(action, nullptr, &c.flags));
    EXPECT_EQ(shown, c.expected);
    EXPECT_EQ(action.Path(), c.expected);
  }
  EXPECT_NE(manager::DefaultWriteFilePath(false, false).find(L"/archive/?SN?.prn"),
            std::wstring::npos);
}

TEST_F(OutputEditors, WriteFileOkCopiesBackCancelLeaves) {
  WriteFileOut action;
  action.SetPath(L"/srv/a.prn");
  EditFlags flags = Flags(false);
  Answer(wxID_CANCEL, [](wxDialog& form) {
    SetTextOf(form, kPath, L"/srv/b.prn");
    SetChecked(form, kWriteFileAppend, true);
  });
  EXPECT_FALSE(manager::EditWriteFile(action, nullptr, &flags));
  EXPECT_EQ(action.Path(), L"/srv/a.prn");
  EXPECT_FALSE(action.Append());

  Answer(wxID_OK, [](wxDialog& form) {
    EXPECT_FALSE(static_cast<wxCheckBox&>(kttest::Control(form, kWriteFileAppend)).GetValue());
    SetTextOf(form, kPath, L"/srv/?UN?/b.prn");
    SetChecked(form, kWriteFileAppend, true);
  });
  EXPECT_TRUE(manager::EditWriteFile(action, nullptr, &flags));
  EXPECT_EQ(action.Path(), L"/srv/?UN?/b.prn");
  EXPECT_TRUE(action.Append());
}

// Inside a Run As group (PlainPath) any path goes; elsewhere a share path
// meets the path check, which warns while the service runs as root.
TEST_F(OutputEditors, PathValidatorFollowsPlainPath) {
  for (const bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "plain" : "checked");
    EditFlags flags = Flags(plain);
    seams_.prompts.messages.clear();
    WriteFileOut write;
    write.SetPath(L"\\\\server\\share\\?SN?.prn");
    Distiller distill;
    distill.SetPath(L"\\\\server\\share\\?SN?.pdf");
    const std::string kind = plain ? "TextValidator" : "FilePathValidator";
    for (int i = 0; i < 2; ++i) {
      Answer(wxID_OK, [&](wxDialog& form) {
        EXPECT_EQ(kttest::ValidatorKind(&kttest::Control(form, kPath)), kind);
      });
    }
    EXPECT_TRUE(manager::EditWriteFile(write, nullptr, &flags));
    EXPECT_TRUE(manager::EditDistiller(distill, nullptr, &flags));
    EXPECT_EQ(seams_.prompts.messages.size(), plain ? 0u : 2u);
  }
}

TEST_F(OutputEditors, DistillerFormAndTimeouts) {
  Distiller action;
  action.SetPath(L"/srv/pdf/?SN?.pdf");
  action.SetSettings(L"/etc/kestrune/print.joboptions");
  action.SetTimeout(60);
  EditFlags flags = Flags(false);
  Answer(wxID_CANCEL, [](wxDialog& form) {
    EXPECT_EQ(kttest::StaticBoxLabels(form), std::vector<std::wstring>{L"Create PDF"});
    EXPECT_EQ(kttest::StaticTexts(form),
              (std::vector<std::wstring>{L"Path", L"Timeout: (seconds)",
                                         L"Settings File: (Leave blank for default)"}));
    kttest::ExpectControls(form, {
                                     {kPath, "wxTextCtrl", L"", "FilePathValidator"},
                                     {kPathInsertField, "InsertFieldButton", L"Insert Field", ""},
                                     {kDistillerTimeout, "wxTextCtrl", L"", "NumberValidator"},
                                     {kDistillerSettings, "wxTextCtrl", L"", "wxGenericValidator"},
                                     {kDistillerBrowse, "BrowseButton", L"&Browse ...", ""},
                                     {kDistillerHelp, "HelpButton", L"&Help", ""},
                                 });
    EXPECT_EQ(TextOf(form, kPath), L"/srv/pdf/?SN?.pdf");
    EXPECT_EQ(TextOf(form, kDistillerTimeout), L"60");
    EXPECT_EQ(TextOf(form, kDistillerSettings), L"/etc/kestrune/print.joboptions");
    SetTextOf(form, kDistillerTimeout, L"5");
  });
  EXPECT_FALSE(manager::EditDistiller(action, nullptr, &flags));
  EXPECT_EQ(Shown().title, L"Distiller Action");
  EXPECT_EQ(action.Timeout(), 60);

  struct Case {
    const wchar_t* typed;
    int stored;
  };
  for (const Case c :
       {Case{L"0", 10}, Case{L"5", 10}, Case{L"10", 10}, Case{L"abc", 10}, Case{L"11", 11}}) {
    SCOPED_TRACE(platform::ToUtf8(c.typed));
    Answer(wxID_OK, [&](wxDialog& form) {
      SetTextOf(form, kDistillerTimeout, c.typed);
      SetTextOf(form, kDistillerSettings, L"");
    });
    EXPECT_TRUE(manager::EditDistiller(action, nullptr, &flags));
    EXPECT_EQ(action.Timeout(), c.stored);
    EXPECT_EQ(action.Settings(), L"");
  }
}

TEST_F(OutputEditors, RePrintKeepsATypedPrinterName) {
  RePrint action;
  action.SetPrinterName(L"Front Desk");
  Answer(wxID_OK, [](wxDialog& form) {
    EXPECT_EQ(kttest::StaticBoxLabels(form), std::vector<std::wstring>{L"Printer"});
    kttest::ExpectControls(
        form,
        {
            {kRePrintPrinter, "PrinterChoice", L"", "ComboBoxValidatorBugFix"},
            {kRePrintSpoolPaused, "wxCheckBox", L"Spool paused print job", "wxGenericValidator"},
            {kRePrintHelp, "HelpButton", L"&Help", ""},
        });
    auto& printer = static_cast<wxComboBox&>(kttest::Control(form, kRePrintPrinter));
    // Not a printer of this machine, shown all the same.
    EXPECT_EQ(printer.GetValue(), "Front Desk");
    printer.SetValue("Back Office 2");
    SetChecked(form, kRePrintSpoolPaused, true);
  });
  EXPECT_TRUE(manager::EditRePrint(action, nullptr, nullptr));
  EXPECT_EQ(Shown().title, L"Reprint");
  EXPECT_EQ(action.PrinterName(), L"Back Office 2");
  EXPECT_TRUE(action.SpoolPausedJob());

  Answer(wxID_CANCEL, [](wxDialog& form) { SetChecked(form, kRePrintSpoolPaused, false); });
  EXPECT_FALSE(manager::EditRePrint(action, nullptr, nullptr));
  EXPECT_TRUE(action.SpoolPausedJob());
}

TEST_F(OutputEditors, RunProgramFormAndNumbers) {
  RunProgram action;
  action.SetProgram(L"/usr/bin/lp");
  action.SetParameters(L"-d ?PN? ?PF?");
  action.SetTimeout(30);
  action.SetStdOut(true);
  action.SetStdErr(false);
  Answer(wxID_CANCEL, [](wxDialog& form) {
    EXPECT_EQ(form.GetId(), 10044);
    EXPECT_EQ(kttest::StaticBoxLabels(form), std::vector<std::wstring>{L"Program Details"});
    EXPECT_EQ(kttest::StaticTexts(form),
              (std::vector<std::wstring>{L"Program:", L"Parameters:", L"Timeout (seconds):"}));
    kttest::ExpectControls(
        form, {
                  {kRunProgramProgram, "wxTextCtrl", L"", "wxTextValidator"},
                  {kRunProgramBrowse, "BrowseButton", L"&Browse ...", ""},
                  {kRunProgramParameters, "wxTextCtrl", L"", "wxTextValidator"},
                  {kRunProgramInsertField, "InsertFieldButton", L"Insert Field", ""},
                  {kRunProgramTimeout, "wxTextCtrl", L"", "NumberValidator"},
                  {kRunProgramStdOut, "wxCheckBox", L"Pipe STDOUT to log", "wxGenericValidator"},
                  {kRunProgramStdErr, "wxCheckBox", L"Pipe STDERR to log?", "wxGenericValidator"},
                  {kRunProgramHelp, "HelpButton", L"&Help", ""},
              });
    EXPECT_EQ(TextOf(form, kRunProgramProgram), L"/usr/bin/lp");
    EXPECT_EQ(TextOf(form, kRunProgramParameters), L"-d ?PN? ?PF?");
    EXPECT_EQ(TextOf(form, kRunProgramTimeout), L"30");
    SetTextOf(form, kRunProgramProgram, L"/bin/false");
    SetChecked(form, kRunProgramStdErr, true);
  });
  EXPECT_FALSE(manager::EditRunProgram(action, nullptr, nullptr));
  EXPECT_EQ(Shown().title, L"Run Program");
  EXPECT_EQ(action.Program(), L"/usr/bin/lp");
  EXPECT_FALSE(action.StdErr());

  struct Case {
    const wchar_t* typed;
    int stored;
  };
  for (const Case c : {Case{L"abc", 0}, Case{L"45s", 45}, Case{L"99999999999", 2147483647},
                       Case{L" -3", -3}, Case{L"0", 0}}) {
    SCOPED_TRACE(platform::ToUtf8(c.typed));
    Answer(wxID_OK, [&](wxDialog& form) {
      SetTextOf(form, kRunProgramTimeout, c.typed);
      SetTextOf(form, kRunProgramParameters, L"?DN?");
      SetChecked(form, kRunProgramStdOut, false);
      SetChecked(form, kRunProgramStdErr, true);
    });
    EXPECT_TRUE(manager::EditRunProgram(action, nullptr, nullptr));
    EXPECT_EQ(action.Timeout(), c.stored);
    EXPECT_EQ(action.Parameters(), L"?DN?");
    EXPECT_FALSE(action.StdOut());
    EXPECT_TRUE(action.StdErr());
  }
}

}  // namespace
