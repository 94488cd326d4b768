// The editors of Write File, Distiller, Reprint and Run Program under a
// private X server: each form's controls, and what OK and Cancel leave in
// the action.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/actions/distiller.h"
#include "common/actions/reprint.h"
#include "common/actions/runprogram.h"
#include "common/actions/writefileout.h"
#include "manager/editors/editor_values.h"
#include "manager/editors/output_editors.h"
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

// One form as its editor opens it on a preset action, and what a person
// sees in it; Cancel leaves the action as it was, whatever was typed.
struct FormCase {
  const char* class_name;
  std::wstring title;
  int id;
  std::vector<std::wstring> boxes;
  std::vector<std::wstring> labels;  // the labels above the fields, in order
  std::vector<ControlSpec> controls;
  std::vector<std::pair<int, std::wstring>> shown;  // a field and its text
  std::vector<int> wide;  // fields at least 300 pixels wide
  std::function<void(wxDialog&)> type;  // what a person changes before Cancel
  std::function<bool()> edit;
  std::function<void()> expect_unchanged;
};

TEST_F(OutputEditors, EachFormShowsItsControlsAndCancelChangesNothing) {
  EditFlags flags = Flags(false);
  WriteFileOut write;
  write.SetPath(L"/srv/out/?SN?.prn");
  Distiller distill;
  distill.SetPath(L"/srv/pdf/?SN?.pdf");
  distill.SetSettings(L"/etc/kestrune/print.joboptions");
  distill.SetTimeout(60);
  RePrint reprint;
  reprint.SetPrinterName(L"Front Desk");
  reprint.SetSpoolPausedJob(true);
  RunProgram program;
  program.SetProgram(L"/usr/bin/lp");
  program.SetParameters(L"-d ?PN? ?PF?");
  program.SetTimeout(30);
  program.SetStdOut(true);
  program.SetStdErr(false);

  const FormCase cases[] = {
      {"WriteFileDialog", L"Write File Action", 10000, {L"Path"}, {},
       {
           {kPath, "wxTextCtrl", L"", "FilePathValidator"},
           {kPathInsertField, "InsertFieldButton", L"Insert Field", ""},
           {kWriteFileAppend, "wxCheckBox", L"Append File", "wxGenericValidator"},
           {wxID_OK, "wxButton", L"&OK", ""},
           {wxID_CANCEL, "wxButton", L"&Cancel", ""},
           {kWriteFileHelp, "HelpButton", L"&Help", ""},
       },
       {{kPath, L"/srv/out/?SN?.prn"}}, {kPath},
       [](wxDialog& form) {
         SetTextOf(form, kPath, L"/srv/b.prn");
         SetChecked(form, kWriteFileAppend, true);
       },
       [&] { return manager::EditWriteFile(write, nullptr, &flags); },
       [&] {
         EXPECT_EQ(write.Path(), L"/srv/out/?SN?.prn");
         EXPECT_FALSE(write.Append());
       }},
      {"DistillerDialog", L"Distiller Action", 10000, {L"Create PDF"},
       {L"Path", L"Timeout: (seconds)", L"Settings File: (Leave blank for default)"},
       {
           {kPath, "wxTextCtrl", L"", "FilePathValidator"},
           {kPathInsertField, "InsertFieldButton", L"Insert Field", ""},
           {kDistillerTimeout, "wxTextCtrl", L"", "NumberValidator"},
           {kDistillerSettings, "wxTextCtrl", L"", "wxGenericValidator"},
           {kDistillerBrowse, "BrowseButton", L"&Browse ...", ""},
           {kDistillerHelp, "HelpButton", L"&Help", ""},
       },
       {{kPath, L"/srv/pdf/?SN?.pdf"},
        {kDistillerTimeout, L"60"},
        {kDistillerSettings, L"/etc/kestrune/print.joboptions"}},
       {kPath},
       [](wxDialog& form) { SetTextOf(form, kDistillerTimeout, L"5"); },
       [&] { return manager::EditDistiller(distill, nullptr, &flags); },
       [&] { EXPECT_EQ(distill.Timeout(), 60); }},
      {"RePrintDialog", L"Reprint", 10000, {L"Printer"}, {},
       {
           {kRePrintPrinter, "PrinterChoice", L"", "ComboBoxValidatorBugFix"},
           {kRePrintSpoolPaused, "wxCheckBox", L"Spool paused print job", "wxGenericValidator"},
           {kRePrintHelp, "HelpButton", L"&Help", ""},
       },
       {}, {},
       [](wxDialog& form) { SetChecked(form, kRePrintSpoolPaused, false); },
       [&] { return manager::EditRePrint(reprint, nullptr, nullptr); },
       [&] { EXPECT_TRUE(reprint.SpoolPausedJob()); }},
      {"RunProgramDialog", L"Run Program", 10044, {L"Program Details"},
       {L"Program:", L"Parameters:", L"Timeout (seconds):"},
       {
           {kRunProgramProgram, "wxTextCtrl", L"", "wxTextValidator"},
           {kRunProgramBrowse, "BrowseButton", L"&Browse ...", ""},
           {kRunProgramParameters, "wxTextCtrl", L"", "wxTextValidator"},
           {kRunProgramInsertField, "InsertFieldButton", L"Insert Field", ""},
           {kRunProgramTimeout, "wxTextCtrl", L"", "NumberValidator"},
           {kRunProgramStdOut, "wxCheckBox", L"Pipe STDOUT to log", "wxGenericValidator"},
           {kRunProgramStdErr, "wxCheckBox", L"Pipe STDERR to log?", "wxGenericValidator"},
           {kRunProgramHelp, "HelpButton", L"&Help", ""},
       },
       {{kRunProgramProgram, L"/usr/bin/lp"},
        {kRunProgramParameters, L"-d ?PN? ?PF?"},
        {kRunProgramTimeout, L"30"}},
       {kRunProgramProgram},
       [](wxDialog& form) {
         SetTextOf(form, kRunProgramProgram, L"/bin/false");
         SetChecked(form, kRunProgramStdErr, true);
       },
       [&] { return manager::EditRunProgram(program, nullptr, nullptr); },
       [&] {
         EXPECT_EQ(program.Program(), L"/usr/bin/lp");
         EXPECT_FALSE(program.StdErr());
       }},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.class_name);
    Answer(wxID_CANCEL, [&](wxDialog& form) {
      EXPECT_EQ(form.GetId(), c.id);
      EXPECT_EQ(kttest::StaticBoxLabels(form), c.boxes);
      EXPECT_EQ(kttest::StaticTexts(form), c.labels);
      kttest::ExpectControls(form, c.controls);
      for (const auto& [id, text] : c.shown) EXPECT_EQ(TextOf(form, id), text) << id;
      for (int id : c.wide) EXPECT_GE(kttest::Control(form, id).GetSize().x, 300) << id;
      c.type(form);
    });
    EXPECT_FALSE(c.edit());
    ASSERT_FALSE(hook_.Shown().empty());
    EXPECT_EQ(hook_.Shown().back().title, c.title);
    EXPECT_EQ(hook_.Shown().back().class_name, c.class_name);
    c.expect_unchanged();
  }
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

// A new Distiller action opens on the root's archive; a path that is set is
// shown as it is.
TEST_F(OutputEditors, DistillerOpensANewActionOnTheArchive) {
  struct Case {
    std::wstring initial;
    std::wstring expected;
  } cases[] = {
      {Distiller().Path(), manager::DefaultDistillerPath()},
      {L"/srv/pdf/?DN?.pdf", L"/srv/pdf/?DN?.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.expected));
    Distiller action;
    action.SetPath(c.initial);
    EditFlags flags = Flags(false);
    std::wstring shown;
    Answer(wxID_CANCEL, [&](wxDialog& form) { shown = TextOf(form, kPath); });
    EXPECT_FALSE(manager::EditDistiller(action, nullptr, &flags));
    EXPECT_EQ(shown, c.expected);
  }
}

TEST_F(OutputEditors, WriteFileOkCopiesBack) {
  WriteFileOut action;
  action.SetPath(L"/srv/a.prn");
  EditFlags flags = Flags(false);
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

TEST_F(OutputEditors, DistillerOkCopiesBack) {
  Distiller action;
  action.SetPath(L"/srv/pdf/?SN?.pdf");
  action.SetSettings(L"/etc/kestrune/print.joboptions");
  EditFlags flags = Flags(false);
  Answer(wxID_OK, [](wxDialog& form) {
    SetTextOf(form, kPath, L"/srv/pdf/?DN?.pdf");
    SetTextOf(form, kDistillerSettings, L"");
  });
  EXPECT_TRUE(manager::EditDistiller(action, nullptr, &flags));
  EXPECT_EQ(action.Path(), L"/srv/pdf/?DN?.pdf");
  EXPECT_EQ(action.Settings(), L"");
}

TEST_F(OutputEditors, RePrintKeepsATypedPrinterName) {
  RePrint action;
  action.SetPrinterName(L"Front Desk");
  Answer(wxID_OK, [](wxDialog& form) {
    auto& printer = static_cast<wxComboBox&>(kttest::Control(form, kRePrintPrinter));
    // Not a printer of this machine, shown all the same.
    EXPECT_EQ(printer.GetValue(), "Front Desk");
    printer.SetValue("Back Office 2");
    SetChecked(form, kRePrintSpoolPaused, true);
  });
  EXPECT_TRUE(manager::EditRePrint(action, nullptr, nullptr));
  EXPECT_EQ(action.PrinterName(), L"Back Office 2");
  EXPECT_TRUE(action.SpoolPausedJob());
}

TEST_F(OutputEditors, RunProgramOkCopiesBack) {
  RunProgram action;
  action.SetProgram(L"/usr/bin/lp");
  action.SetStdOut(true);
  Answer(wxID_OK, [](wxDialog& form) {
    SetTextOf(form, kRunProgramProgram, L"/usr/local/bin/archive");
    SetTextOf(form, kRunProgramParameters, L"?DN?");
    SetChecked(form, kRunProgramStdOut, false);
    SetChecked(form, kRunProgramStdErr, true);
  });
  EXPECT_TRUE(manager::EditRunProgram(action, nullptr, nullptr));
  EXPECT_EQ(action.Program(), L"/usr/local/bin/archive");
  EXPECT_EQ(action.Parameters(), L"?DN?");
  EXPECT_FALSE(action.StdOut());
  EXPECT_TRUE(action.StdErr());
}

// The time-outs as typed and as stored: Distiller's is never below 10
// seconds; Run Program's is stored as read, 0 and negative values included.
TEST_F(OutputEditors, TimeoutsAreStoredAsRead) {
  EditFlags flags = Flags(false);
  Distiller distill;
  distill.SetPath(L"/srv/pdf/?SN?.pdf");
  distill.SetTimeout(60);
  RunProgram program;
  program.SetTimeout(30);
  const struct {
    const char* editor;
    int field;
    std::function<bool()> edit;
    std::function<int()> stored;
    std::vector<std::pair<std::wstring, int>> typed;
  } editors[] = {
      {"Distiller", kDistillerTimeout,
       [&] { return manager::EditDistiller(distill, nullptr, &flags); },
       [&] { return distill.Timeout(); },
       {{L"0", 10}, {L"5", 10}, {L"10", 10}, {L"abc", 10}, {L"11", 11}}},
      {"Run Program", kRunProgramTimeout,
       [&] { return manager::EditRunProgram(program, nullptr, nullptr); },
       [&] { return program.Timeout(); },
       {{L"abc", 0}, {L"45s", 45}, {L"99999999999", 2147483647}, {L" -3", -3}, {L"0", 0}}},
  };
  for (const auto& e : editors) {
    for (const auto& [typed, stored] : e.typed) {
      SCOPED_TRACE(std::string(e.editor) + " \"" + platform::ToUtf8(typed) + "\"");
      Answer(wxID_OK, [&](wxDialog& form) { SetTextOf(form, e.field, typed); });
      EXPECT_TRUE(e.edit());
      EXPECT_EQ(e.stored(), stored);
    }
  }
}

}  // namespace
