// The create-printer wizard under the dialog hook: its pages, the page
// validators, the driver flags renewed on the way to the actions page,
// edit mode, "Add New", help, and Cancel through the printer commands.
#include "manager/wizard/create_printer_wizard_controller.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>

#include "common/actions/writefileout.h"
#include "common/printers/printers.h"
#include "common/settings.h"
#include "manager/controls/field_checks.h"
#include "manager/controls/validators.h"
#include "manager/transactions/printer_steps.h"
#include "platform/printui/driver_wizard.h"
#include "tests/manager/commands/command_fakes.h"
#include "tests/manager/support/dialog_hook.h"
#include "tests/manager/support/fakes.h"
#include "tests/spooler/spooler_helpers.h"

namespace kttest {
namespace {

using manager::CreatePrinterWizardController;
using Names = std::vector<std::wstring>;

constexpr const wchar_t* kText = L"Generic / Text Only";
constexpr const wchar_t* kPostScript = L"Generic PostScript";
constexpr const wchar_t* kRaw = L"Generic Raw Passthrough";

class CreatePrinterWizardTest : public SeamsTest {
 protected:
  ~CreatePrinterWizardTest() override { frame_->Destroy(); }

  CreatePrinterWizard& Wizard() { return controller_->Wizard(); }
  wxWizardPage* Current() { return Wizard().GetCurrentPage(); }
  EditFlags& Flags() { return Wizard().ActionsPage()->Box()->Flags(); }

  void TypeName(const std::wstring& name) { Wizard().NamePage()->NameText()->SetValue(name); }
  void ChooseDriver(const std::wstring& name) {
    Wizard().DriverPage()->DriverCombo()->SetStringSelection(name);
  }
  // Runs the wizard; `steps` act on it while it is open, and it ends as a
  // person's last press ended it (Finish: wxID_OK; Cancel: wxID_CANCEL).
  bool Run(int end, std::function<void(CreatePrinterWizard&)> steps) {
    hook_.Answer({"CreatePrinterWizard", {}, end, [&](wxDialog&) { steps(Wizard()); }});
    const bool finished = controller_->RunWizard();
    EXPECT_EQ(hook_.Unused(), 0u);
    return finished;
  }
  // Page 1 → 2 with `name`, then page 2 → 3 with `driver`.
  void ToActionsPage(const std::wstring& name, const std::wstring& driver) {
    TypeName(name);
    PressButton(Wizard(), wxID_FORWARD);
    ChooseDriver(driver);
    PressButton(Wizard(), wxID_FORWARD);
  }

  wxFrame* frame_ = new wxFrame(nullptr, wxID_ANY, "Kestrune Manager");
  DialogHook hook_;
  std::unique_ptr<CreatePrinterWizardController> controller_ =
      std::make_unique<CreatePrinterWizardController>(frame_);
};

TEST_F(CreatePrinterWizardTest, ThreePagesWithTheirControls) {
  CreatePrinterWizard& wizard = Wizard();
  EXPECT_EQ(wizard.GetId(), 10017);
  EXPECT_EQ(wizard.GetTitle(), "Create New Virtual Printer");
  EXPECT_EQ(wizard.GetParent(), frame_);
  EXPECT_TRUE(wizard.HasExtraStyle(wxWIZARD_EX_HELPBUTTON));
  EXPECT_TRUE(wizard.HasFlag(wxRESIZE_BORDER));
  ASSERT_NE(wizard.FindWindow(wxID_HELP), nullptr);

  WizardPage* page1 = wizard.NamePage();
  WizardPage1* page2 = wizard.DriverPage();
  WizardPage2* page3 = wizard.ActionsPage();
  EXPECT_EQ(page1->GetNext(), page2);
  EXPECT_EQ(page2->GetPrev(), page1);
  EXPECT_EQ(page2->GetNext(), page3);
  EXPECT_EQ(page3->GetNext(), nullptr);

  wxWindow* name = page1->FindWindow(10036);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->GetName(), "text");
  EXPECT_NE(dynamic_cast<PrinterNameValidator*>(name->GetValidator()), nullptr);
  auto* driver = dynamic_cast<DriversComboBox*>(page2->FindWindow(10037));
  ASSERT_NE(driver, nullptr);
  EXPECT_NE(dynamic_cast<ComboBoxNotEmptyValidator*>(driver->GetValidator()), nullptr);
  wxWindow* add_new = page2->FindWindow(10038);
  ASSERT_NE(add_new, nullptr);
  EXPECT_EQ(add_new->GetLabel(), "Add New");
  EXPECT_EQ(add_new->GetName(), "button");
  EXPECT_NE(dynamic_cast<ActionsBox*>(page3->FindWindow(10028)), nullptr);
}

TEST_F(CreatePrinterWizardTest, FinishCollectsNameDriverAndActions) {
  AddPrinterOn(L"Taken", L"nul");
  auto write = std::make_shared<WriteFileOut>();
  Actions actions;
  actions.Add(write);
  controller_->SetActions(actions);

  const bool finished = Run(wxID_OK, [&](CreatePrinterWizard& wizard) {
    // Page 1 refuses an empty name and a printer's name in any case.
    for (const wchar_t* refused : {L"", L"taken"}) {
      TypeName(refused);
      PressButton(wizard, wxID_FORWARD);
      EXPECT_EQ(Current(), wizard.NamePage());
    }
    TypeName(L"Desk");
    PressButton(wizard, wxID_FORWARD);
    ASSERT_EQ(Current(), wizard.DriverPage());
    // Page 2 refuses no selection.
    wizard.DriverPage()->DriverCombo()->SetSelection(wxNOT_FOUND);
    PressButton(wizard, wxID_FORWARD);
    EXPECT_EQ(Current(), wizard.DriverPage());
    ChooseDriver(kPostScript);
    PressButton(wizard, wxID_FORWARD);
    ASSERT_EQ(Current(), wizard.ActionsPage());
    PressButton(wizard, wxID_FORWARD);  // Finish
  });
  EXPECT_TRUE(finished);
  EXPECT_EQ(seams_.prompts.MessageTexts(),
            (Names{L"Please enter a name for your virtual printer",
                   L"This printer name is already used, please enter a unique name",
                   L"Please select a printer driver to continue"}));
  EXPECT_EQ(controller_->GetPrinterName(), L"Desk");
  EXPECT_EQ(controller_->GetDriverName(), kPostScript);
  ASSERT_EQ(controller_->GetActions().size(), 1u);
  EXPECT_EQ(controller_->GetActions().children()[0], write);
  EXPECT_FALSE(Wizard().IsShown());
}

TEST_F(CreatePrinterWizardTest, BackAndForwardRenewIsTextAndIsXPS) {
  const std::string information = root_.File("drivers.json");
  WriteFileBytes(information, R"({"Generic / Text Only": {"IsText": true},
                                  "Generic PostScript": {"IsXPS": true, "IsText": false}})");
  controller_->SetDriverInformationPath(information);
  struct Seen {
    bool is_text, is_xps;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  auto look = [&] { seen.push_back({Flags().IsText, Flags().IsXPS}); };

  EXPECT_FALSE(Run(wxID_CANCEL, [&](CreatePrinterWizard& wizard) {
    ToActionsPage(L"Desk", kText);
    look();
    PressButton(wizard, wxID_BACKWARD);  // Back leaves the flags
    ASSERT_EQ(Current(), wizard.DriverPage());
    look();
    ChooseDriver(kPostScript);
    PressButton(wizard, wxID_FORWARD);
    look();
    PressButton(wizard, wxID_BACKWARD);
    ChooseDriver(kRaw);  // no entry in the file
    PressButton(wizard, wxID_FORWARD);
    look();
    PressButton(wizard, wxID_CANCEL);
  }));
  EXPECT_EQ(seen, (std::vector<Seen>{{true, false}, {true, false}, {false, true}, {false, false}}));
  EXPECT_TRUE(seams_.prompts.messages.empty());
  // The flags the actions box hands to its editors are the box's own.
  EXPECT_FALSE(Flags().PlainPath);
  EXPECT_FALSE(Flags().FixedName);
}

TEST_F(CreatePrinterWizardTest, ADriverInformationErrorIsShownAndBothFlagsStayFalse) {
  const std::string information = root_.File("drivers.json");
  controller_->SetDriverInformationPath(information);
  struct Case {
    const char* file;
    std::wstring message;
  };
  const Case cases[] = {
      {R"(["not", "an object"])", L"Error in format of drivers.json, root must be JSONObject."},
      {R"({"Generic / Text Only": true})", L"Driver information must be a JSON object in drivers.json."},
      {R"({"Generic / Text Only": {"IsText": tru}})", L"Error in format of drivers.json: Unknown literal"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(information, c.file);
    Flags().IsText = Flags().IsXPS = true;  // left from an earlier visit
    seams_.prompts.messages.clear();
    EXPECT_TRUE(Run(wxID_OK, [&](CreatePrinterWizard& wizard) {
      ToActionsPage(L"Desk", kText);
      // The wizard goes on: the actions page is shown and Finish works.
      EXPECT_EQ(Current(), wizard.ActionsPage());
      PressButton(wizard, wxID_FORWARD);
    }));
    EXPECT_EQ(seams_.prompts.MessageTexts(), Names{c.message}) << c.file;
    EXPECT_FALSE(Flags().IsText);
    EXPECT_FALSE(Flags().IsXPS);
  }
}

TEST_F(CreatePrinterWizardTest, EditModeAcceptsThePrintersOwnNameAndShowsItsDriver) {
  AddPrinterOn(L"Desk", L"nul", kPostScript);
  AddPrinterOn(L"Other", L"nul");
  controller_->SetPrinterName(L"Desk");
  controller_->SetDriverName(kPostScript);
  controller_->SetTitle(L"Edit Virtual Printer");
  EXPECT_EQ(Wizard().GetTitle(), "Edit Virtual Printer");

  EXPECT_TRUE(Run(wxID_OK, [&](CreatePrinterWizard& wizard) {
    EXPECT_EQ(wizard.NamePage()->NameText()->GetValue(), "Desk");
    // Another printer's name is still refused, and so is its own name in
    // other letter case.
    for (const wchar_t* refused : {L"Other", L"DESK"}) {
      TypeName(refused);
      PressButton(wizard, wxID_FORWARD);
      EXPECT_EQ(Current(), wizard.NamePage());
    }
    TypeName(L"Desk");
    PressButton(wizard, wxID_FORWARD);
    ASSERT_EQ(Current(), wizard.DriverPage());
    EXPECT_EQ(wizard.DriverPage()->DriverCombo()->GetStringSelection(), kPostScript);
    PressButton(wizard, wxID_FORWARD);
    PressButton(wizard, wxID_FORWARD);
  }));
  EXPECT_EQ(seams_.prompts.MessageTexts(),
            (Names{L"This printer name is already used, please enter a unique name",
                   manager::kCaseOnlyRenameText}));
  EXPECT_EQ(controller_->GetPrinterName(), L"Desk");
  EXPECT_EQ(controller_->GetDriverName(), kPostScript);
}

TEST_F(CreatePrinterWizardTest, AddNewSelectsTheDriverItInstalled) {
  FakePrinterUi printer_ui;
  ScopedPrinterUi scope(printer_ui);
  std::vector<bool> page_enabled;
  bool install = true;
  printer_ui.on_driver_wizard = [&] {
    page_enabled.push_back(Wizard().DriverPage()->IsEnabled());
    if (!install) return;  // the person cancelled the driver wizard
    sp::DriverInfo3 driver;
    driver.name = L"Zeta Laser";
    ASSERT_EQ(sp::AddPrinterDriver(driver), 0u);
  };
  std::vector<wxString> selected;
  EXPECT_FALSE(Run(wxID_CANCEL, [&](CreatePrinterWizard& wizard) {
    TypeName(L"Desk");
    PressButton(wizard, wxID_FORWARD);
    ChooseDriver(kRaw);
    PressButton(wizard, WizardPage1::ID_ADD_NEW);
    selected.push_back(wizard.DriverPage()->DriverCombo()->GetStringSelection());
    ChooseDriver(kRaw);
    install = false;
    PressButton(wizard, WizardPage1::ID_ADD_NEW);
    selected.push_back(wizard.DriverPage()->DriverCombo()->GetStringSelection());
    PressButton(wizard, wxID_CANCEL);
  }));
  EXPECT_EQ(selected, (std::vector<wxString>{"Zeta Laser", kRaw}));
  EXPECT_EQ(page_enabled, (std::vector<bool>{false, false}));
  EXPECT_TRUE(Wizard().DriverPage()->IsEnabled());
  ASSERT_EQ(printer_ui.calls.size(), 2u);
  EXPECT_EQ(printer_ui.calls[0].owner, static_cast<WindowHandle>(static_cast<wxWindow*>(Wizard().DriverPage())));
}

// The platform's own driver wizard, run from "Add New": the driver it
// registers is listed on the page at once and selected.
TEST_F(CreatePrinterWizardTest, AddNewRunsTheSystemDriverWizard) {
  hook_.Answer({"AddPrinterDriverWizard", {}, wxID_OK, [](wxDialog& dialog) {
                  auto* name = dynamic_cast<wxTextCtrl*>(
                      dialog.FindWindow(platform::printui::AddPrinterDriverWizard::ID_NAME));
                  ASSERT_NE(name, nullptr);
                  name->SetValue("Acme Laser 5");
                  PressButton(dialog, wxID_FORWARD);
                  PressButton(dialog, wxID_FORWARD);
                }});
  wxString selected;
  EXPECT_FALSE(Run(wxID_CANCEL, [&](CreatePrinterWizard& wizard) {
    TypeName(L"Desk");
    PressButton(wizard, wxID_FORWARD);
    PressButton(wizard, WizardPage1::ID_ADD_NEW);
    selected = wizard.DriverPage()->DriverCombo()->GetStringSelection();
    PressButton(wizard, wxID_CANCEL);
  }));
  EXPECT_EQ(selected, "Acme Laser 5");
  EXPECT_TRUE(seams_.prompts.messages.empty());
}

TEST_F(CreatePrinterWizardTest, HelpOpensItsTopicAndAFailureIsShown) {
  EXPECT_FALSE(Run(wxID_CANCEL, [&](CreatePrinterWizard& wizard) {
    PressButton(wizard, wxID_HELP);
    seams_.shell.fail_with = L"Cannot open the help book";
    PressButton(wizard, wxID_HELP);
    PressButton(wizard, wxID_CANCEL);
  }));
  ASSERT_EQ(seams_.shell.help.size(), 2u);
  EXPECT_EQ(seams_.shell.help[0].topic, 10);
  EXPECT_EQ(seams_.shell.help[0].owner, static_cast<WindowHandle>(static_cast<wxWindow*>(&Wizard())));
  EXPECT_EQ(seams_.prompts.MessageTexts(), Names{L"Problem launching help file"});
  EXPECT_EQ(seams_.prompts.messages[0].caption, L"Message");
}

// Through the commands: a wizard cancelled on any page makes no printer,
// no port, no progress and no change of the configuration.
TEST_F(CreatePrinterWizardTest, CancelOnAnyPageChangesNothing) {
  Settings settings;
  auto port = std::make_shared<Port>();
  port->SetName(L"Desk");
  port->actions().children().Add(std::make_shared<WriteFileOut>());
  settings.ports().ports().push_back(port);
  settings.Save(Settings::GetConfigFilePath());
  AddPrinterOn(L"Desk", PipeNameOf(L"Desk"));
  const std::string configuration = ReadFileBytes(platform::ToUtf8(Settings::GetConfigFilePath()));

  FakePrinterListView view;
  manager::PrinterCommands commands(
      view, manager::WizardsFor(frame_),
      [](const std::vector<std::wstring>&, const std::wstring&) { return std::nullopt; });
  for (int pages = 0; pages < 3; ++pages) {
    auto cancel_after = [pages](wxDialog& dialog) {
      auto& wizard = dynamic_cast<CreatePrinterWizard&>(dialog);
      if (wizard.NamePage()->NameText()->IsEmpty()) wizard.NamePage()->NameText()->SetValue("Fresh");
      for (int i = 0; i < pages; ++i) PressButton(wizard, wxID_FORWARD);
      PressButton(wizard, wxID_CANCEL);
    };
    hook_.Answer({"CreatePrinterWizard", L"Create New Virtual Printer", wxID_CANCEL, cancel_after});
    commands.New();
    view.selected = L"Desk";
    hook_.Answer({"CreatePrinterWizard", L"Edit Virtual Printer", wxID_CANCEL, cancel_after});
    commands.Edit();
  }
  EXPECT_EQ(hook_.Shown().size(), 6u);
  EXPECT_EQ(hook_.Unused(), 0u);
  EXPECT_EQ(GetPrinterNames(false), Names{L"Desk"});
  EXPECT_EQ(ReadFileBytes(platform::ToUtf8(Settings::GetConfigFilePath())), configuration);
  EXPECT_TRUE(seams_.progress.events.empty());
  EXPECT_TRUE(seams_.prompts.messages.empty());
  EXPECT_EQ(view.calls, (Names{L"enable", L"enable", L"enable"}));
}

}  // namespace
}  // namespace kttest
