// The launcher's work in this process: the wizard is answered by the hook.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include "common/drivers.h"
#include "platform/printui/driver_wizard.h"
#include "tests/manager/support/dialog_hook.h"
#include "tests/support/temp_root.h"
#include "wizlaunch/launcher.h"

namespace kttest {
namespace {

using Wizard = platform::printui::AddPrinterDriverWizard;

class WizLaunchTest : public RootTest {
 protected:
  std::vector<std::wstring> errors_;
  std::function<void(const std::wstring&)> Collect() {
    return [this](const std::wstring& text) { errors_.push_back(text); };
  }
};

TEST_F(WizLaunchTest, RunsTheDriverWizardFromTheLibraryBesideIt) {
  DialogHook hook;
  hook.Answer({"AddPrinterDriverWizard", {}, wxID_OK, [](wxDialog& d) {
                 static_cast<wxTextCtrl*>(d.FindWindow(Wizard::ID_NAME))->SetValue("Launched");
                 for (int i = 0; i < 2; ++i) PressButton(d, wxID_FORWARD);
               }});
  EXPECT_EQ(wizlaunch::Launch(BinDir(), Collect()), 0);
  EXPECT_TRUE(errors_.empty());
  EXPECT_TRUE(Drivers().Contains(L"Launched"));
}

TEST_F(WizLaunchTest, MissingLibraryIsReportedByNameWithExitCodeZero) {
  EXPECT_EQ(wizlaunch::Launch(root_.File("empty"), Collect()), 0);
  EXPECT_EQ(errors_, std::vector<std::wstring>{L"Unable to load library libktprintui.so"});
}

TEST_F(WizLaunchTest, MissingEntryExitsWithItsError) {
  EXPECT_EQ(wizlaunch::Launch(KT_PRINTUI_WITHOUT_ENTRY_DIR, Collect()), 127);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].rfind(L"code:127", 0), 0u) << errors_[0];
  EXPECT_NE(errors_[0].find(L"libraryloader"), std::wstring::npos) << errors_[0];
}

}  // namespace
}  // namespace kttest
