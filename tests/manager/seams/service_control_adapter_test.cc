// The manager's service control against this machine's service database,
// with the small service program of the service-control tests.
#include "manager/seams/service_control_adapter.h"

#include <signal.h>

#include <thread>

#include "common/exception.h"
#include "platform/service_control.h"
#include "platform/text.h"
#include "tests/support/temp_root.h"

namespace svc = platform::svc;
using manager::ServiceState;

namespace {

const std::wstring kName = L"Kestrune";

class ServiceControlAdapterTest : public kttest::RootTest {
 protected:
  void TearDown() override {
    if (int pid = svc::ServiceProcessId(kName); pid > 0) kill(pid, SIGKILL);
  }
  void Install(const std::wstring& mode, const std::wstring& account = L"") {
    svc::ServiceConfig config;
    config.binary_path =
        L"\"" + platform::FromUtf8(kttest::BinDir() + "/svc_test_program") + L"\" " + mode;
    config.start_name = account;
    ASSERT_EQ(svc::CreateService(kName, config), win::ERROR_SUCCESS);
  }
  ServiceState WaitFor(manager::IServiceControl& control, ServiceState state) {
    ServiceState now = control.Query(kName);
    for (int i = 0; i < 3000 && now != state; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      now = control.Query(kName);
    }
    return now;
  }
  static manager::StartPrivileges NotRoot() {
    manager::StartPrivileges p;
    p.is_root = [] { return false; };
    p.root_command = [](const std::wstring&) { return std::string("sudo start-it-here"); };
    return p;
  }
};

TEST_F(ServiceControlAdapterTest, ReportsEachState) {
  manager::ServiceControlAdapter control;
  EXPECT_EQ(control.Query(kName), ServiceState::kNotInstalled);
  Install(L"hang");
  EXPECT_EQ(control.Query(kName), ServiceState::kStopped);
  control.Start(kName);  // returns without waiting for the running state
  EXPECT_EQ(control.Query(kName), ServiceState::kStartPending);
}

TEST_F(ServiceControlAdapterTest, StartsAServiceThatThenRuns) {
  Install(L"run");
  manager::ServiceControlAdapter control;
  control.Start(kName);
  EXPECT_EQ(WaitFor(control, ServiceState::kRunning), ServiceState::kRunning);
  // Starting it again is the system's error, shown as such.
  try {
    control.Start(kName);
    ADD_FAILURE() << "a second start succeeded";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Code(), win::ERROR_SERVICE_ALREADY_RUNNING);
  }
}

TEST_F(ServiceControlAdapterTest, AnAdministratorWhoIsNotRootIsRefusedWithTheRootCommand) {
  Install(L"run");
  manager::ServiceControlAdapter control(NotRoot());
  try {
    control.Start(kName);
    ADD_FAILURE() << "the service was started under an administrator's account";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), L"The Kestrune service runs as root, so only root starts and stops "
                           L"it. Run this command as root, then start the manager again:\n"
                           L"sudo start-it-here");
  }
  EXPECT_EQ(control.Query(kName), ServiceState::kStopped);
}

// Where systemd runs the service's unit, root starts it through systemd:
// a start behind its back would leave systemd believing it stopped.
TEST_F(ServiceControlAdapterTest, WhereSystemdRunsTheUnitTheRefusalNamesSystemctl) {
  kttest::ScopedEnvironment systemctl("KESTRUNE_SYSTEMCTL", "/bin/true");
  svc::ServiceConfig config;
  config.binary_path = L"\"" + platform::FromUtf8(kttest::BinDir() + "/svc_test_program") + L"\" run";
  config.start_type = svc::SERVICE_AUTO_START;
  ASSERT_EQ(svc::CreateService(kName, config), win::ERROR_SUCCESS);
  ASSERT_TRUE(svc::StartsThroughSystemd(kName));
  EXPECT_EQ(manager::StartPrivileges::OfThisProcess().root_command(kName),
            "sudo systemctl start kestrune.service");
}

TEST_F(ServiceControlAdapterTest, WithoutSystemdTheRefusalNamesTheStartOfTheUnitByHand) {
  Install(L"run");
  const std::string command = manager::StartPrivileges::OfThisProcess().root_command(kName);
  EXPECT_EQ(command.rfind("sudo env KESTRUNE_ROOT=", 0), 0u) << command;
  EXPECT_NE(command.find(root_.Path()), std::string::npos) << command;
  EXPECT_NE(command.find("/ktservicectl start Kestrune"), std::string::npos) << command;
}

TEST_F(ServiceControlAdapterTest, LocalSystemIsNoAccountOrExactlyLocalSystem) {
  struct Case {
    std::wstring account;
    bool local_system;
  };
  for (const Case& c : {Case{L"", true}, Case{L"LocalSystem", true}, Case{L"localsystem", false},
                        Case{L"lp", false}}) {
    kttest::TempRoot root;
    Install(L"run", c.account);
    EXPECT_EQ(manager::ServiceControlAdapter().IsLocalSystem(kName), c.local_system)
        << platform::ToUtf8(c.account);
  }
  try {
    kttest::TempRoot empty;
    manager::ServiceControlAdapter().IsLocalSystem(kName);
    ADD_FAILURE() << "an absent service has an account";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Code(), win::ERROR_SERVICE_DOES_NOT_EXIST);
  }
}

}  // namespace
