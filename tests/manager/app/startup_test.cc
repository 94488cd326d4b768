// The start-up as the program runs it, with fake seams: who gets a window,
// and what the service check shows in each state.
#include "manager/app/startup.h"

#include <gtest/gtest.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include "manager/app/startup_checks.h"
#include "manager/seams/service_control_adapter.h"
#include "manager/window/ids.h"
#include "manager/window/main_frame_controller.h"
#include "manager/window/splash.h"
#include "platform/service_control.h"
#include "platform/text.h"
#include "tests/manager/support/event_pump.h"
#include "tests/manager/support/fakes.h"

namespace {

using manager::Answer;
using manager::ServiceState;

// Each test starts the manager once through Start. The destructor then closes whatever is left:
// the controller's frame gets the Exit menu command, events are pumped, the controller is deleted,
// and every remaining top-level window is destroyed.
class StartupTest : public kttest::SeamsTest {
 protected:
  ~StartupTest() override {
    // Pumping before the delete lets the events queued by the Exit command run while the
    // controller still exists.
    if (result_.controller) {
      if (auto* frame = result_.controller->GetFrame()) {
        wxCommandEvent exit(wxEVT_MENU, manager::ids::kMenuExit);
        frame->GetEventHandler()->ProcessEvent(exit);
      }
      kttest::PumpEvents();
      delete result_.controller;
    }
    // Destroy on a top-level window is deferred until the next pump, so the second pump is what
    // empties wxTopLevelWindows before the next test.
    for (wxWindow* window : wxTopLevelWindows) window->Destroy();
    kttest::PumpEvents();
  }
  manager::StartResult Start(bool administrator = true) {
    // The administrator check is injected as a lambda returning the flag. result_ keeps the
    // outcome so the destructor can find and delete the controller.
    result_ = manager::StartManager([administrator] { return administrator; });
    return result_;
  }
  static int SplashCount() {
    int n = 0;
    // The comparison yields a bool, so each window whose dynamic type is SplashScreen2 adds 1 and
    // every other window adds 0.
    for (wxWindow* window : wxTopLevelWindows) n += dynamic_cast<manager::SplashScreen2*>(window) != nullptr;
    return n;
  }

  manager::StartResult result_;
};

TEST_F(StartupTest, SomeoneWhoIsNotAnAdministratorGetsOnlyTheRefusal) {
  // When the check returns false, no window is made and the service is never queried. The refusal
  // box is the only visible effect.
  EXPECT_FALSE(Start(false).run);
  EXPECT_EQ(result_.controller, nullptr);
  EXPECT_TRUE(wxTopLevelWindows.empty());
  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_EQ(seams_.prompts.messages[0].text,
            L"You must have administrator privileges to use Kestrune.");
  EXPECT_EQ(seams_.prompts.messages[0].caption, L"Kestrune Error");
  EXPECT_EQ(seams_.service_control.queries, 0);
}

TEST_F(StartupTest, ARunningServiceGivesTheWindowAndTheSplashWithoutAQuestion) {
  // A single queued kRunning state is enough: the frame is shown and becomes the app's top window,
  // with one splash, and only the service named Kestrune is queried.
  seams_.service_control.QueueStates({ServiceState::kRunning});
  ASSERT_TRUE(Start().run);
  ASSERT_NE(result_.controller, nullptr);
  EXPECT_TRUE(result_.controller->GetFrame()->IsShown());
  EXPECT_EQ(wxTheApp->GetTopWindow(), result_.controller->GetFrame());
  EXPECT_EQ(SplashCount(), 1);
  EXPECT_TRUE(seams_.prompts.messages.empty());
  EXPECT_EQ(seams_.service_control.queried, std::vector<std::wstring>{L"Kestrune"});
}

TEST_F(StartupTest, AStoppedServiceIsStartedOnYes) {
  seams_.service_control.QueueStates({ServiceState::kStopped});
  seams_.prompts.QueueAnswer(Answer::kYes);
  ASSERT_TRUE(Start().run);
  EXPECT_EQ(seams_.prompts.MessageTexts(),
            (std::vector<std::wstring>{manager::kStartQuestionText, manager::kStartedText}));
  // The question's owner is the frame's handle, so the frame already exists when the start
  // question is asked.
  EXPECT_EQ(seams_.prompts.messages[0].owner, result_.controller->GetFrameHandle());
  EXPECT_EQ(seams_.service_control.started.size(), 1u);
  EXPECT_NE(result_.controller->GetFrame(), nullptr);
}

TEST_F(StartupTest, AMissingServiceIsReportedAndTheWindowCloses) {
  // A not-installed state still lets the start report run. The error text carries code 1060 and
  // the source tag, and the windows go away only as events are pumped.
  seams_.service_control.QueueStates({ServiceState::kNotInstalled});
  ASSERT_TRUE(Start().run);
  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_EQ(seams_.prompts.messages[0].caption, L"Error");
  EXPECT_NE(seams_.prompts.messages[0].text.find(L"[Error]code:1060"), std::wstring::npos);
  EXPECT_NE(seams_.prompts.messages[0].text.find(L"(servicemanager - 26)"), std::wstring::npos);
  // The window goes, and with it the splash: the program ends.
  EXPECT_TRUE(kttest::PumpEventsUntil([] { return wxTopLevelWindows.empty(); }));
}

TEST_F(StartupTest, AnAdministratorWhoIsNotRootIsToldHowToStartTheService) {
  // The real adapter and a real service entry replace the fake here. The privileges say the user
  // is not root, so answering Yes fails with the root command quoted in the error, and the service
  // stays stopped.
  platform::svc::ServiceConfig config;
  config.binary_path = L"\"/nonexistent/kt3service\"";
  ASSERT_EQ(platform::svc::CreateService(L"Kestrune", config), win::ERROR_SUCCESS);
  manager::StartPrivileges not_root;
  not_root.is_root = [] { return false; };
  not_root.root_command = [](const std::wstring&) { return std::string("sudo start-the-service"); };
  manager::ServiceControlAdapter adapter(not_root);
  manager::Seams seams = manager::CurrentSeams();
  seams.service_control = &adapter;
  manager::ScopedSeams real_service(seams);
  seams_.prompts.QueueAnswer(Answer::kYes);

  ASSERT_TRUE(Start().run);
  ASSERT_EQ(seams_.prompts.messages.size(), 2u);
  EXPECT_EQ(seams_.prompts.messages[1].caption, L"Error");
  EXPECT_NE(seams_.prompts.messages[1].text.find(L"sudo start-the-service"), std::wstring::npos);
  EXPECT_EQ(adapter.Query(L"Kestrune"), ServiceState::kStopped);
  EXPECT_TRUE(kttest::PumpEventsUntil([] { return wxTopLevelWindows.empty(); }));
}

}  // namespace
