// The driver resolution dialog under the dialog hook.
#include "manager/commands/driver_resolution_dialog.h"

#include <gtest/gtest.h>
#include <wx/button.h>

#include "common/drivers.h"
#include "tests/manager/commands/command_fakes.h"
#include "tests/manager/support/dialog_hook.h"
#include "tests/manager/support/fakes.h"
#include "tests/spooler/spooler_helpers.h"

namespace kttest {
namespace {

class DriverResolutionDialogTest : public SeamsTest {
 protected:
  FakePrinterUi printer_ui_;
  ScopedPrinterUi scope_{printer_ui_};
};

void Click(wxDialog& dialog, int id) {
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(dialog.FindWindow(id));
  dialog.FindWindow(id)->GetEventHandler()->ProcessEvent(click);
}

TEST_F(DriverResolutionDialogTest, NamesThePrinterAndTheMissingDriverAndAnswersTheChoice) {
  DialogHook hook;
  hook.Answer({"DriverResolutionDialog", L"Restore from backup", wxID_OK, [&](wxDialog& d) {
                 auto& dialog = static_cast<DriverResolutionDialog&>(d);
                 EXPECT_EQ(d.GetId(), 10090);
                 wxString message = dialog.Message()->GetLabelText();
                 message.Replace("\n", " ");  // wrapped at 300 pixels
                 EXPECT_EQ(message,
                           "The printer driver 'Acme & Co 9' used by the printer 'Invoices' is not "
                           "installed. Please select an alternative driver or install the correct "
                           "driver.");
                 EXPECT_EQ(dialog.UseForAll()->GetLabelText(),
                           "Use this printer driver instead of 'Acme & Co 9' for all cases.");
                 EXPECT_FALSE(dialog.UseForAll()->GetValue());
                 EXPECT_EQ(d.FindWindow(10038)->GetLabel(), "Add New Driver");
                 EXPECT_EQ(d.FindWindow(wxID_OK)->GetLabel(), "&OK");
                 EXPECT_EQ(d.FindWindow(wxID_CANCEL)->GetLabel(), "&Cancel");
                 // The usable drivers, the first selected.
                 std::vector<std::wstring> listed;
                 for (unsigned i = 0; i < dialog.Drivers()->GetCount(); ++i) {
                   listed.push_back(dialog.Drivers()->GetString(i).ToStdWstring());
                 }
                 std::vector<std::wstring> usable = Drivers().Names();
                 std::sort(usable.begin(), usable.end());
                 EXPECT_EQ(listed, usable);
                 EXPECT_EQ(dialog.Drivers()->GetSelection(), 0);
                 dialog.Drivers()->SelectDriver(L"generic postscript");
                 dialog.UseForAll()->SetValue(true);
                 // Help opens its topic.
                 Click(d, 10053);
               }});
  const auto choice = manager::ResolveDriverInDialog(nullptr, L"Invoices", L"Acme & Co 9");
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->driver, L"Generic PostScript");
  EXPECT_TRUE(choice->use_for_all);
  ASSERT_EQ(seams_.shell.help.size(), 1u);
  EXPECT_EQ(seams_.shell.help[0].topic, 167);

  hook.Answer({"DriverResolutionDialog", {}, wxID_CANCEL, {}});
  EXPECT_FALSE(manager::ResolveDriverInDialog(nullptr, L"Invoices", L"Acme").has_value());
}

TEST_F(DriverResolutionDialogTest, AddNewSelectsTheDriverTheWizardInstalled) {
  printer_ui_.on_driver_wizard = [] {
    sp::DriverInfo3 driver;
    driver.name = L"Acme";
    ASSERT_EQ(sp::AddPrinterDriver(driver), 0u);
  };
  DialogHook hook;
  hook.Answer({"DriverResolutionDialog", {}, wxID_OK, [&](wxDialog& d) {
                 Click(d, DriverResolutionDialog::ID_ADD_NEW);
                 EXPECT_TRUE(d.IsEnabled());  // enabled again after the wizard
               }});
  const auto choice = manager::ResolveDriverInDialog(nullptr, L"Invoices", L"Acme Original");
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->driver, L"Acme");
  EXPECT_FALSE(choice->use_for_all);
  ASSERT_EQ(printer_ui_.calls.size(), 1u);
}

}  // namespace
}  // namespace kttest
