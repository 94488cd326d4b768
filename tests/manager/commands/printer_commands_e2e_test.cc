// The printer commands against a real print service, through the
// create-printer wizard driven as a person would drive it: a printer made
// with New receives jobs, a rename keeps its actions, a deleted printer's
// pipe port is no longer served.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <thread>

#include "common/actions/writefileout.h"
#include "manager/commands/printer_commands.h"
#include "manager/wizard/create_printer_wizard_controller.h"
#include "platform/pipe.h"
#include "platform/text.h"
#include "tests/manager/commands/command_fakes.h"
#include "tests/manager/support/dialog_hook.h"
#include "tests/manager/support/fakes.h"
#include "tests/service/service_harness.h"

namespace kttest {
namespace {

using namespace std::chrono_literals;

constexpr const wchar_t* kRaw = L"Generic Raw Passthrough";

class PrinterCommandsServiceTest : public ::testing::Test {
 protected:
  ~PrinterCommandsServiceTest() override { frame_->Destroy(); }

  manager::PrinterCommands Commands() {
    return manager::PrinterCommands(
        view_, manager::WizardsFor(frame_),
        [](const std::vector<std::wstring>&, const std::wstring&) { return std::nullopt; });
  }
  // The wizard walked to Finish: `name` on the first page (empty: as
  // preset), the driver on the second, and `on_actions` on the third.
  void AnswerWizard(const std::wstring& name, const std::wstring& driver,
                    std::function<void(ActionsBox&)> on_actions) {
    hook_.Answer({"CreatePrinterWizard", {}, wxID_OK, [=](wxDialog& dialog) {
                    auto& wizard = dynamic_cast<CreatePrinterWizard&>(dialog);
                    if (!name.empty()) wizard.NamePage()->NameText()->SetValue(name);
                    PressButton(wizard, wxID_FORWARD);
                    wizard.DriverPage()->DriverCombo()->SetStringSelection(driver);
                    PressButton(wizard, wxID_FORWARD);
                    on_actions(*wizard.ActionsPage()->Box());
                    PressButton(wizard, wxID_FORWARD);
                  }});
  }
  std::string Input(const std::string& name, const std::string& text) {
    const std::string path = env_.root().File(name);
    WriteFileBytes(path, text);
    return path;
  }
  // True once nobody accepts connections on the printer's pipe port.
  static bool PipeGone(const std::wstring& printer) {
    platform::PipeOptions options;
    options.access = platform::PipeAccess::LocalUsers;
    for (int i = 0; i < 1000; ++i) {
      std::unique_ptr<platform::PipeConnection> connection;
      if (platform::PipeConnect(L"\\\\.\\pipe\\com.kestrune.port\\" + printer, options,
                                &connection) != win::ERROR_SUCCESS) {
        return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  ServiceRoot env_;
  FakeSeams seams_;
  // Real pauses: the printer's deletion waits for the spooler to let go of
  // the last job.
  ScopedRealPauses real_pauses_;
  FakePrinterListView view_;
  wxFrame* frame_ = new wxFrame(nullptr, wxID_ANY, "Kestrune Manager");
  DialogHook hook_;
};

TEST_F(PrinterCommandsServiceTest, NewRenameAndDeleteAgainstTheService) {
  env_.WriteConfig({});
  env_.StartService();

  // New: a printer whose one action writes each job to a file.
  auto write = std::make_shared<WriteFileOut>();
  write->SetPath(platform::FromUtf8(env_.Out("?DN?.out")));
  AnswerWizard(L"Desk", kRaw, [&](ActionsBox& box) {
    Actions actions;
    actions.Add(write);
    box.SetActions(actions);
  });
  Commands().New();
  ASSERT_TRUE(seams_.prompts.messages.empty()) << platform::ToUtf8(seams_.prompts.messages[0].text);
  ASSERT_TRUE(env_.Print("Desk", Input("one", "first job"), "one"));
  ASSERT_TRUE(env_.WaitForFile(env_.Out("one.out"), 9)) << env_.LogText();

  // Edit: the new name keeps the action and receives jobs.
  std::size_t actions_shown = 0;
  AnswerWizard(L"Counter", kRaw, [&](ActionsBox& box) { actions_shown = box.GetActions().size(); });
  view_.selected = L"Desk";
  Commands().Edit();
  EXPECT_EQ(actions_shown, 1u);
  ASSERT_TRUE(seams_.prompts.messages.empty()) << platform::ToUtf8(seams_.prompts.messages[0].text);
  ASSERT_TRUE(env_.Print("Counter", Input("two", "second"), "two"));
  ASSERT_TRUE(env_.WaitForFile(env_.Out("two.out"), 6)) << env_.LogText();
  EXPECT_TRUE(PipeGone(L"Desk"));

  // Delete: the pipe port goes and the service stops listening on it.
  seams_.prompts.QueueAnswer(manager::Answer::kYes);
  Commands().Delete();
  EXPECT_TRUE(seams_.prompts.messages.size() == 1u);
  EXPECT_TRUE(PipeGone(L"Counter"));
  EXPECT_FALSE(env_.Print("Counter", Input("three", "third"), "three"));
  EXPECT_EQ(env_.StopService(), 0);
  EXPECT_EQ(hook_.Shown().size(), 2u);
  EXPECT_EQ(hook_.Unused(), 0u);
}

}  // namespace
}  // namespace kttest
