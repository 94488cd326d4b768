// The drivers' combo box and the test-print dialog under the dialog hook.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include "manager/commands/drivers_combo_box.h"
#include "manager/commands/test_print_dialog.h"
#include "tests/manager/support/dialog_hook.h"
#include "tests/spooler/spooler_helpers.h"

namespace kttest {
namespace {

class PrinterFormsTest : public RootTest {
 protected:
  void TearDown() override { frame_->Destroy(); }
  wxFrame* frame_ = new wxFrame(nullptr, wxID_ANY, "parent");
};

std::vector<std::wstring> Items(const wxComboBox& box) {
  std::vector<std::wstring> items;
  for (unsigned i = 0; i < box.GetCount(); ++i) items.push_back(box.GetString(i).ToStdWstring());
  return items;
}

TEST_F(PrinterFormsTest, DriversComboBoxListsSortedSelectsFirstAndFindsAnyCase) {
  auto* box = new DriversComboBox(frame_, 10037, wxEmptyString, wxDefaultPosition, wxSize(100, 20),
                                  0, nullptr, wxCB_DROPDOWN);
  EXPECT_TRUE(box->HasFlag(wxCB_READONLY));
  EXPECT_EQ(box->GetName(), "comboBox");
  EXPECT_EQ(Items(*box), (std::vector<std::wstring>{L"Generic / Text Only", L"Generic PostScript",
                                                    L"Generic Raw Passthrough"}));
  EXPECT_EQ(box->GetSelection(), 0);

  box->SelectDriver(L"generic postscript");
  EXPECT_EQ(box->GetStringSelection(), "Generic PostScript");
  box->SelectDriver(L"Not Installed");
  EXPECT_EQ(box->GetStringSelection(), "Generic PostScript");

  sp::DriverInfo3 driver;
  driver.name = L"Acme";
  ASSERT_EQ(sp::AddPrinterDriver(driver), 0u);
  box->Refill();
  EXPECT_EQ(Items(*box).front(), L"Acme");
  EXPECT_EQ(box->GetSelection(), 0);
}

TEST_F(PrinterFormsTest, TestPrintDialogPreselectsAndReturnsTheChoice) {
  DialogHook hook;
  hook.Answer({"TestPrintDlg", L"Test Print", wxID_OK, [](wxDialog& d) {
                 EXPECT_EQ(d.GetId(), 10034);
                 auto* choice = dynamic_cast<wxChoice*>(d.FindWindow(10042));
                 ASSERT_NE(choice, nullptr);
                 EXPECT_EQ(choice->GetName(), "choice");
                 EXPECT_EQ(choice->GetStringSelection(), "Second");
                 EXPECT_EQ(d.FindWindow(wxID_OK)->GetLabel(), "&OK");
                 EXPECT_EQ(d.FindWindow(wxID_CANCEL)->GetLabel(), "&Cancel");
                 choice->SetStringSelection("First");
               }});
  EXPECT_EQ(ChooseTestPrinter({L"First", L"Second"}, L"Second"), L"First");

  // A printer renamed elsewhere: nothing is preselected.
  hook.Answer({"TestPrintDlg", {}, wxID_CANCEL, [](wxDialog& d) {
                 EXPECT_EQ(dynamic_cast<wxChoice*>(d.FindWindow(10042))->GetSelection(),
                           wxNOT_FOUND);
               }});
  EXPECT_EQ(ChooseTestPrinter({L"First", L"Second"}, L"Renamed"), std::nullopt);
  EXPECT_EQ(hook.Shown().size(), 2u);
}

}  // namespace
}  // namespace kttest
