// A dialog's number field: the number is shown when the dialog starts and
// read back on OK by the one rule of number fields.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "manager/editors/number_validator.h"
#include "platform/text.h"
#include "tests/manager/support/dialog_hook.h"

namespace {

// Shows a dialog with one number field bound to `value`, types `typed` into
// it and presses OK; answers what the field showed when the dialog started.
wxString TypeAndAccept(int& value, const wxString& typed) {
  wxDialog dialog(nullptr, wxID_ANY, "Number");
  new wxTextCtrl(&dialog, 100, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                 manager::NumberValidator(&value));
  wxString shown;
  kttest::DialogHook hook;
  hook.Answer({{}, {}, wxID_OK, [&](wxDialog& d) {
                 auto* field = static_cast<wxTextCtrl*>(d.FindWindow(100));
                 shown = field->GetValue();
                 field->SetValue(typed);
               }});
  EXPECT_EQ(dialog.ShowModal(), wxID_OK);
  EXPECT_FALSE(hook.Shown().at(0).refused_by_validator);
  return shown;
}

TEST(NumberValidator, ShowsTheNumberAndReadsTheTypedText) {
  struct Case {
    const wchar_t* typed;
    int value;
  };
  for (const Case c : {Case{L"abc", 0}, Case{L"45s", 45}, Case{L"99999999999", 2147483647},
                       Case{L" -3", -3}, Case{L"", 0}}) {
    SCOPED_TRACE(platform::ToUtf8(c.typed));
    int value = 17;
    EXPECT_EQ(TypeAndAccept(value, c.typed), "17");
    EXPECT_EQ(value, c.value);
  }
  int negative = -2147483647 - 1;
  EXPECT_EQ(TypeAndAccept(negative, "-2147483648"), "-2147483648");
  EXPECT_EQ(negative, -2147483647 - 1);
}

TEST(NumberValidator, CancelLeavesTheNumber) {
  int value = 30;
  wxDialog dialog(nullptr, wxID_ANY, "Number");
  new wxTextCtrl(&dialog, 100, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                 manager::NumberValidator(&value));
  kttest::DialogHook hook;
  hook.Answer({{}, {}, wxID_CANCEL, [](wxDialog& d) {
                 static_cast<wxTextCtrl*>(d.FindWindow(100))->SetValue("5");
               }});
  EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
  EXPECT_EQ(value, 30);
}

}  // namespace
