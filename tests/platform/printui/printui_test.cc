// The printer dialogs of the platform, driven through the entries the
// manager and wizlaunch call, with the dialog hook standing in for the
// person.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

#include "common/drivers.h"
#include "platform/printui/driver_wizard.h"
#include "platform/printui/preferences_dialog.h"
#include "platform/printui/printui.h"
#include "platform/printui/properties_dialog.h"
#include "platform/ui/caption_width.h"
#include "tests/manager/support/dialog_hook.h"
#include "tests/spooler/spooler_helpers.h"

namespace kttest {
namespace {

namespace pui = platform::printui;
using Prefs = pui::PrintingPreferencesDialog;
using Props = pui::PrinterPropertiesDialog;
using Wizard = pui::AddPrinterDriverWizard;

template <typename Control>
Control* Find(wxWindow& window, int id) {
  auto* control = dynamic_cast<Control*>(window.FindWindow(id));
  EXPECT_NE(control, nullptr) << "no control " << id;
  return control;
}

sp::PrinterInfo2 Printer(const std::wstring& name) {
  OpenedPrinter printer(name);
  sp::PrinterInfo2 info;
  EXPECT_EQ(sp::GetPrinter(printer.get(), &info), 0u);
  return info;
}

class PrinterDialogsTest : public RootTest {
 protected:
  void SetUp() override { AddPrinterOn(L"Office", kPipePrefix + L"Office"); }
  DialogHook hook_;
};

// Preferences become the printer's default device mode, and a job started
// without one of its own gets them.
TEST_F(PrinterDialogsTest, PreferencesBecomeTheDefaultsOfNewJobs) {
  hook_.Answer({"PrintingPreferencesDialog", L"Office Printing Preferences", wxID_OK,
                [](wxDialog& d) {
                  Find<wxChoice>(d, Prefs::ID_PAPER)->SetStringSelection("Letter");
                  Find<wxRadioBox>(d, Prefs::ID_ORIENTATION)->SetSelection(1);
                  Find<wxRadioBox>(d, Prefs::ID_COLOR)->SetSelection(1);
                  Find<wxChoice>(d, Prefs::ID_DUPLEX)->SetStringSelection("Flip on short edge");
                  Find<wxSpinCtrl>(d, Prefs::ID_COPIES)->SetValue(3);
                }});
  ASSERT_EQ(InvokePrinterCommand(nullptr, pui::kPrintActionDocumentDefaults, L"Office"), 0u);
  ASSERT_EQ(hook_.Shown().size(), 1u);

  const sp::DevMode mode = Printer(L"Office").dev_mode.value();
  EXPECT_EQ(mode.paper_size, sp::DMPAPER_LETTER);
  EXPECT_EQ(mode.orientation, sp::DMORIENT_LANDSCAPE);
  EXPECT_EQ(mode.color, sp::DMCOLOR_COLOR);
  EXPECT_EQ(mode.duplex, sp::DMDUP_HORIZONTAL);
  EXPECT_EQ(mode.copies, 3);

  PausePrinter(L"Office");
  OpenedPrinter printer(L"Office");
  const sp::DWORD job_id = EmptyDocument(printer.get(), L"letter");
  ASSERT_NE(job_id, 0u);
  sp::JobInfo2 job;
  ASSERT_EQ(sp::GetJob(printer.get(), job_id, &job), 0u);
  ASSERT_TRUE(job.dev_mode.has_value());
  EXPECT_EQ(job.dev_mode->paper_size, sp::DMPAPER_LETTER);
  EXPECT_EQ(job.dev_mode->copies, 3);
}

TEST_F(PrinterDialogsTest, CancelledPreferencesChangeNothing) {
  const auto before = Printer(L"Office").dev_mode;
  hook_.Answer({"PrintingPreferencesDialog", {}, wxID_CANCEL, [](wxDialog& d) {
                  Find<wxSpinCtrl>(d, Prefs::ID_COPIES)->SetValue(7);
                }});
  ASSERT_EQ(InvokePrinterCommand(nullptr, pui::kPrintActionDocumentDefaults, L"Office"), 0u);
  EXPECT_EQ(Printer(L"Office").dev_mode.value_or(sp::DevMode{}).copies,
            before.value_or(sp::DevMode{}).copies);
}

// Both small dialogs are as wide as their titles need ("Invoices to PD… ng
// Preferences" was all a title bar showed).
TEST_F(PrinterDialogsTest, TheDialogsShowTheirWholeTitle) {
  AddPrinterOn(L"Invoices to PDF", kPipePrefix + L"Invoices to PDF");
  for (const std::uint32_t command :
       {pui::kPrintActionDocumentDefaults, pui::kPrintActionProperties}) {
    hook_.Answer({{}, L"Invoices to PDF", wxID_CANCEL, [](wxDialog& d) {
                    EXPECT_GE(d.GetSize().x, platform::ui::CaptionWidth(d, d.GetTitle()))
                        << d.GetTitle();
                  }});
    ASSERT_EQ(InvokePrinterCommand(nullptr, command, L"Invoices to PDF"), 0u);
  }
  EXPECT_EQ(hook_.Shown().size(), 2u);
}

// The properties show the printer as the spooler holds it; a changed
// comment and driver are written back.
TEST_F(PrinterDialogsTest, PropertiesShowAndSaveCommentAndDriver) {
  PausePrinter(L"Office");
  std::wstring port, status;
  hook_.Answer({"PrinterPropertiesDialog", L"Office Properties", wxID_OK, [&](wxDialog& d) {
                  port = Find<wxTextCtrl>(d, Props::ID_PORT)->GetValue().ToStdWstring();
                  status = Find<wxTextCtrl>(d, Props::ID_STATUS)->GetValue().ToStdWstring();
                  EXPECT_EQ(Find<wxChoice>(d, Props::ID_DRIVER)->GetStringSelection(),
                            "Generic Raw Passthrough");
                  Find<wxTextCtrl>(d, Props::ID_COMMENT)->SetValue("Second floor");
                  Find<wxChoice>(d, Props::ID_DRIVER)->SetStringSelection("Generic PostScript");
                }});
  ASSERT_EQ(InvokePrinterCommand(nullptr, pui::kPrintActionProperties, L"Office"), 0u);
  EXPECT_EQ(port, kPipePrefix + L"Office");
  EXPECT_EQ(status, L"Paused; 0 documents waiting");
  const sp::PrinterInfo2 info = Printer(L"Office");
  EXPECT_EQ(info.comment, L"Second floor");
  EXPECT_EQ(info.driver_name, L"Generic PostScript");
  EXPECT_EQ(info.port_name, kPipePrefix + L"Office");

  // A printer that is not there shows no dialog.
  EXPECT_EQ(InvokePrinterCommand(nullptr, pui::kPrintActionProperties, L"Gone"),
            win::ERROR_INVALID_PRINTER_NAME);
  EXPECT_EQ(InvokePrinterCommand(nullptr, pui::kPrintActionDocumentDefaults, L""),
            win::ERROR_INVALID_PRINTER_NAME);
  EXPECT_EQ(hook_.Shown().size(), 1u);
}

wxWizardPage* CurrentPage(wxDialog& dialog) {
  return static_cast<wxWizard&>(dialog).GetCurrentPage();
}

// Fills the wizard's driver page and goes through to Finish.
std::function<void(wxDialog&)> AddDriver(const wxString& name, int version_index,
                                         const wxString& datatype) {
  return [=](wxDialog& d) {
    Find<wxTextCtrl>(d, Wizard::ID_NAME)->SetValue(name);
    Find<wxChoice>(d, Wizard::ID_VERSION)->SetSelection(version_index);
    Find<wxChoice>(d, Wizard::ID_DATATYPE)->SetStringSelection(datatype);
    PressButton(d, wxID_FORWARD);
    Find<wxListBox>(d, Wizard::ID_FILES)->Append("/usr/share/ppd/acme.ppd");
    PressButton(d, wxID_FORWARD);
  };
}

std::optional<sp::DriverInfo3> InstalledDriver(const std::wstring& name) {
  std::vector<sp::DriverInfo3> drivers;
  EXPECT_EQ(sp::EnumPrinterDrivers(&drivers), 0u);
  for (const auto& driver : drivers) {
    if (driver.name == name) return driver;
  }
  return std::nullopt;
}

TEST_F(PrinterDialogsTest, DriverWizardRegistersTheDriver) {
  hook_.Answer({"AddPrinterDriverWizard", pui::kDriverWizardTitle, wxID_OK,
                AddDriver("  Acme Laser 9000 ", 1, "XPS_PASS")});
  ASSERT_EQ(PrintUIEntryW(nullptr, nullptr, pui::kAddDriverCommand, pui::kShowDefault), 0u);

  const auto driver = InstalledDriver(L"Acme Laser 9000");
  ASSERT_TRUE(driver.has_value());
  EXPECT_EQ(driver->version, 4u);
  EXPECT_EQ(driver->default_datatype, L"XPS_PASS");
  EXPECT_EQ(driver->dependent_files, std::vector<std::wstring>{L"/usr/share/ppd/acme.ppd"});
  // Usable at once by everything that lists drivers.
  EXPECT_TRUE(Drivers().Contains(L"Acme Laser 9000"));
}

TEST_F(PrinterDialogsTest, DriverWizardRefusesEmptyAndInstalledNames) {
  // An empty name keeps the wizard on its first page.
  hook_.Answer({"AddPrinterDriverWizard", {}, wxID_CANCEL, [](wxDialog& d) {
                  wxWizardPage* first = CurrentPage(d);
                  PressButton(d, wxID_FORWARD);
                  EXPECT_EQ(CurrentPage(d), first);
                }});
  hook_.Answer({"wxMessageDialog", {}, wxID_OK, {}});
  ASSERT_EQ(PrintUIEntryW(nullptr, nullptr, pui::kAddDriverCommand, pui::kShowDefault), 0u);
  ASSERT_EQ(hook_.Shown().size(), 2u);
  // The box opens while the wizard is up, so it is recorded first.
  EXPECT_EQ(hook_.Shown()[0].message, L"Please enter the name of the printer driver.");

  // An installed name is refused at Finish; the wizard stays on its last page.
  hook_.Answer({"AddPrinterDriverWizard", {}, wxID_CANCEL, [](wxDialog& d) {
                  AddDriver("Generic PostScript", 0, "RAW")(d);
                  EXPECT_NE(CurrentPage(d), nullptr);
                }});
  hook_.Answer({"wxMessageDialog", {}, wxID_OK, {}});
  ASSERT_EQ(PrintUIEntryW(nullptr, nullptr, pui::kAddDriverCommand, pui::kShowDefault), 0u);
  ASSERT_EQ(hook_.Shown().size(), 4u);
  EXPECT_EQ(hook_.Shown()[2].message,
            L"The printer driver \"Generic PostScript\" is already installed.");

  // Any other command is refused without a window.
  EXPECT_EQ(PrintUIEntryW(nullptr, nullptr, L"/il", pui::kShowDefault), win::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(hook_.Shown().size(), 4u);
}

}  // namespace
}  // namespace kttest
