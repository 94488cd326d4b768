// The live log view against a real kt3service: a printed job's lines arrive,
// the view notices the service stopping and reconnects when it starts again,
// and Exit does not wait for the service to log.
#include <gtest/gtest.h>
#include <wx/weakref.h>

#include <chrono>
#include <fstream>

#include "manager/window/ids.h"
#include "manager/window/main_frame_controller.h"
#include "platform/text.h"
#include "tests/manager/support/event_pump.h"
#include "tests/manager/support/fakes.h"
#include "tests/service/service_harness.h"

namespace {

using manager::MainFrameController;

class LiveLogTest : public ::testing::Test {
 protected:
  ~LiveLogTest() override {
    if (controller_.GetFrame()) {
      wxCommandEvent exit(wxEVT_MENU, manager::ids::kMenuExit);
      controller_.GetFrame()->GetEventHandler()->ProcessEvent(exit);
    }
    kttest::PumpEvents();
  }
  const manager::LogLines& View() { return controller_.GetFrame()->LogBox()->Lines(); }
  // The first row from `from` on holding `text`; waits for it.
  std::optional<std::size_t> WaitForRow(const std::wstring& text, std::size_t from = 0) {
    std::optional<std::size_t> found;
    kttest::PumpEventsUntil([&] {
      for (std::size_t i = from; i < View().Count(); ++i) {
        if (View().Text(i).find(text) != std::wstring::npos) {
          found = i;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  kttest::ServiceRoot service_;
  kttest::FakeSeams seams_;
  MainFrameController controller_;
};

TEST_F(LiveLogTest, ShowsAPrintedJobFollowsTheServiceAndExitsPromptly) {
  // An output name long enough to make the log line longer than a message.
  const std::string output = service_.Out("job-" + std::string(120, 'n') + "-?SN?.prn");
  service_.AddVirtualPrinter("P");
  service_.WriteConfig({{"P", kttest::WriteFileAction(output)}});
  service_.StartService();
  controller_.Show();
  const auto connected = WaitForRow(L"Connected to Kestrune service");
  ASSERT_TRUE(connected);

  const std::string job = service_.root().File("job.txt");
  std::ofstream(job) << "hello";
  ASSERT_TRUE(service_.Print("P", job, "job.txt"));
  const auto writing = WaitForRow(L"Writing to file://", *connected);
  ASSERT_TRUE(writing) << "no Writing line in the view";
  // The view holds the log line's first 126 characters.
  ASSERT_TRUE(service_.WaitForLog("Writing to file://"));
  const std::string log = service_.LogText();
  const std::size_t at = log.find("Writing to file://");
  const std::size_t line_start = log.rfind('\n', at) + 1;
  const std::wstring logged = platform::FromUtf8(log.substr(line_start, log.find('\n', at) - line_start));
  ASSERT_GT(logged.size(), 126u);
  EXPECT_EQ(View().Text(*writing), logged.substr(0, 126));

  service_.StopService();
  const auto disconnected = WaitForRow(L"Kestrune server disconnected.", *writing);
  ASSERT_TRUE(disconnected);
  service_.StartService();
  ASSERT_TRUE(WaitForRow(L"Connected to Kestrune service", *disconnected));

  wxWeakRef<wxFrame> frame(controller_.GetFrame());
  const auto start = std::chrono::steady_clock::now();
  wxCommandEvent exit(wxEVT_MENU, manager::ids::kMenuExit);
  controller_.GetFrame()->GetEventHandler()->ProcessEvent(exit);
  EXPECT_LT(std::chrono::steady_clock::now() - start, MainFrameController::kReaderJoinLimit);
  EXPECT_TRUE(kttest::PumpEventsUntil([&] { return !frame; }));
}

}  // namespace
