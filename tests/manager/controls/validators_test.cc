#include "manager/controls/validators.h"

#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "manager/controls/code_editor.h"
#include "platform/text.h"
#include "tests/manager/support/event_pump.h"
#include "tests/manager/support/fakes.h"
#include "tests/spooler/spooler_helpers.h"

namespace kttest {
namespace {

// A dialog with one control bound by one validator, driven as showing it
// and pressing OK would.
class ValidatorsTest : public SeamsTest {
 protected:
  ValidatorsTest() : dialog_(new wxDialog(nullptr, wxID_ANY, "Fields")) {}
  ~ValidatorsTest() override {
    dialog_->Destroy();
    PumpEvents();
  }
  wxTextCtrl* Text(const wxValidator& validator) {
    return new wxTextCtrl(dialog_, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, validator);
  }
  bool Start() { return dialog_->TransferDataToWindow(); }
  bool Ok() { return dialog_->Validate() && dialog_->TransferDataFromWindow(); }

  wxDialog* dialog_;
};

TEST_F(ValidatorsTest, TextAndNotEmptyMoveTheTargetBothWays) {
  std::wstring path = L"/out/?SN?.prn", to;
  wxTextCtrl* plain = Text(TextValidator(&path));
  wxTextCtrl* required = Text(NotEmptyValidator(&to, L"To"));
  ASSERT_TRUE(Start());
  EXPECT_EQ(plain->GetValue(), "/out/?SN?.prn");
  plain->SetValue("");
  EXPECT_FALSE(Ok());
  EXPECT_EQ(seams_.prompts.MessageTexts(), (std::vector<std::wstring>{L"Field To is required"}));
  EXPECT_EQ(path, L"/out/?SN?.prn");  // nothing copied back on a refusal
  required->SetValue("a@b.c");
  EXPECT_TRUE(Ok());
  EXPECT_EQ(path, L"");
  EXPECT_EQ(to, L"a@b.c");
}

TEST_F(ValidatorsTest, FilePathShowsTheConvertedPathAndKeepsTheDialogOpen) {
  seams_.drives.remote = {{L"X:", L"\\\\server\\share"}};
  std::wstring path = L"X:\\jobs\\?SN?.prn";
  wxTextCtrl* text = Text(FilePathValidator(&path));
  ASSERT_TRUE(Start());
  seams_.prompts.QueueAnswer(manager::Answer::kYes);
  EXPECT_FALSE(Ok());
  EXPECT_EQ(text->GetValue(), "\\\\server\\share\\jobs\\?SN?.prn");
  seams_.service_control.local_system = false;
  EXPECT_TRUE(Ok());
  EXPECT_EQ(path, L"\\\\server\\share\\jobs\\?SN?.prn");
}

TEST_F(ValidatorsTest, PrinterNameAcceptsThePrintersOwnName) {
  AddPrinterOn(L"Office", kPipePrefix + L"Office");
  std::wstring name = L"Office";
  PrinterNameValidator validator(&name);
  Text(validator);
  ASSERT_TRUE(Start());
  EXPECT_FALSE(Ok());
  EXPECT_EQ(seams_.prompts.MessageTexts(),
            (std::vector<std::wstring>{L"This printer name is already used, please enter a unique name"}));

  wxDialog other(nullptr, wxID_ANY, "Edit");
  validator.SetOriginalName(L"Office");
  new wxTextCtrl(&other, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, validator);
  other.TransferDataToWindow();
  EXPECT_TRUE(other.Validate());
}

TEST_F(ValidatorsTest, FileExistsSetsTheTargetWhenTheFileIsThere) {
  std::wstring path = platform::FromUtf8(root_.Path());
  wxTextCtrl* text = Text(FileExistsValidator(&path));
  ASSERT_TRUE(Start());
  EXPECT_FALSE(Ok());  // a folder
  EXPECT_EQ(seams_.prompts.MessageTexts(), (std::vector<std::wstring>{L"File does not exist."}));
  EXPECT_NE(seams_.prompts.messages[0].owner, nullptr);  // the window wx validates from
  WriteFileBytes(root_.File("raw.prn"), "x");
  text->SetValue(wxString::FromUTF8(root_.File("raw.prn")));
  EXPECT_TRUE(dialog_->Validate());
  EXPECT_EQ(path, platform::FromUtf8(root_.File("raw.prn")));  // set by the check itself

  // Without a control the check says so and lets the dialog close.
  FileExistsValidator loose(&path);
  EXPECT_TRUE(loose.Validate(dialog_));
  EXPECT_EQ(seams_.prompts.MessageTexts().back(), L"Can't find control.");
  EXPECT_EQ(seams_.prompts.messages.back().caption, L"Error");
}

TEST_F(ValidatorsTest, ComboBoxes) {
  std::wstring printer(300, L'p'), driver;
  wxArrayString drivers;
  drivers.Add("Generic PostScript");
  auto* printers = new wxComboBox(dialog_, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                                  ComboBoxValidatorBugFix(&printer));
  auto* drivers_box = new wxComboBox(dialog_, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, drivers,
                                     wxCB_READONLY, ComboBoxNotEmptyValidator(&driver));
  ASSERT_TRUE(Start());
  EXPECT_EQ(printers->GetValue().length(), 300u);
  EXPECT_EQ(drivers_box->GetSelection(), wxNOT_FOUND);  // an empty target leaves the box alone
  EXPECT_FALSE(Ok());
  EXPECT_EQ(seams_.prompts.MessageTexts(),
            (std::vector<std::wstring>{L"Please select a printer driver to continue"}));
  drivers_box->SetSelection(0);
  EXPECT_TRUE(Ok());
  EXPECT_EQ(driver, L"Generic PostScript");
  EXPECT_EQ(printer, std::wstring(259, L'p'));
}

TEST_F(ValidatorsTest, CodeEditorChecksTheScriptInItsLanguage) {
  std::wstring code = L"x = 1";
  auto* editor = new CodeEditor(dialog_);
  editor->SetValidator(CodeEditorValidator(&code, L"VBScript"));
  ASSERT_TRUE(Start());
  EXPECT_EQ(editor->GetText(), "x = 1");
  editor->SetText("x = 2");
  seams_.scripts.fail_with = L"Error at line 1 column 5";
  EXPECT_FALSE(Ok());
  EXPECT_EQ(code, L"x = 1");
  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_EQ(seams_.prompts.messages[0].caption, L"Kestrune Script Editor");
  seams_.scripts.fail_with.clear();
  EXPECT_TRUE(Ok());
  EXPECT_EQ(code, L"x = 2");
  ASSERT_EQ(seams_.scripts.checks.size(), 2u);
  EXPECT_EQ(seams_.scripts.checks[1].language, L"VBScript");

  CodeEditorValidator loose(&code);
  EXPECT_FALSE(loose.Validate(dialog_));
  EXPECT_FALSE(loose.TransferToWindow());
  EXPECT_FALSE(loose.TransferFromWindow());
}

}  // namespace
}  // namespace kttest
