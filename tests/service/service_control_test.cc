/*
 * These tests drive a service-control layer that reports Windows-style error codes. It is checked
 * against one service, kName, whose binary is a test program that behaves according to its
 * argument: run, hang or fail. Install builds the quoted command line and creates the service, and
 * WaitForState polls its status. Every start must follow an Install, and installing again under
 * the same name must follow a DeleteService. TearDown kills any process still attached to kName,
 * so a test may end with the service running or pending.
 */
#include "platform/service_control.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <thread>

#include "platform/text.h"
#include "tests/support/local_account.h"
#include "tests/support/temp_root.h"

namespace svc = platform::svc;
using std::chrono::milliseconds;

namespace {

// Every test shares this one name, so cleanup in TearDown and DeleteService before a new Install
// keep tests apart.
const std::wstring kName = L"Test Service";

std::wstring Program() {
  // The path is quoted so that spaces in the binary directory stay part of the program path, and
  // arguments follow after the closing quote.
  return L"\"" + platform::FromUtf8(kttest::BinDir() + "/svc_test_program") + L"\"";
}

void Install(const std::wstring& args) {
  svc::ServiceConfig config;
  config.binary_path = Program() + L" " + args;
  config.display_name = L"Test";
  // An ASSERT inside a void helper returns only from Install, and the calling test goes on.
  ASSERT_EQ(svc::CreateService(kName, config), win::ERROR_SUCCESS);
}

// Polls the status until it reaches the state; fails after five seconds.
svc::ServiceStatus WaitForState(std::uint32_t state) {
  svc::ServiceStatus status;
  for (int i = 0; i < 500; ++i) {
    // EXPECT rather than ASSERT keeps polling after a failed query.
    EXPECT_EQ(svc::QueryServiceStatus(kName, &status), win::ERROR_SUCCESS);
    if (status.current_state == state) return status;
    std::this_thread::sleep_for(milliseconds(10));
  }
  // The failure is non-fatal, and the last status read is still returned so callers can check its
  // fields.
  ADD_FAILURE() << "state " << state << " not reached; last " << status.current_state;
  return status;
}

class ServiceControlTest : public kttest::RootTest {
 protected:
  void TearDown() override {
    // Never leave a started service behind.
    if (int pid = svc::ServiceProcessId(kName); pid > 0) kill(pid, SIGKILL);
  }
};

TEST_F(ServiceControlTest, DatabaseCreateQueryDelete) {
  svc::ServiceConfig config;
  config.binary_path = L"\"/opt/a\\\\b/prog\"";
  config.display_name = L"Shown";
  config.start_type = svc::SERVICE_AUTO_START;
  config.description = L"What it does";
  // Checked before creation, this shows no earlier test left the service behind.
  EXPECT_EQ(svc::OpenService(kName), win::ERROR_SERVICE_DOES_NOT_EXIST);
  ASSERT_EQ(svc::CreateService(kName, config), win::ERROR_SUCCESS);
  // A name that differs only in case counts as the same service.
  EXPECT_EQ(svc::CreateService(L"test SERVICE", config), win::ERROR_SERVICE_EXISTS);
  ASSERT_EQ(svc::SetServiceDescription(kName, L"Other"), win::ERROR_SUCCESS);

  svc::ServiceConfig read;
  ASSERT_EQ(svc::QueryServiceConfig(kName, &read), win::ERROR_SUCCESS);
  EXPECT_EQ(read.binary_path, config.binary_path);
  EXPECT_EQ(read.display_name, L"Shown");
  EXPECT_EQ(read.start_type, svc::SERVICE_AUTO_START);
  EXPECT_EQ(read.description, L"Other");

  svc::ServiceStatus status;
  ASSERT_EQ(svc::QueryServiceStatus(kName, &status), win::ERROR_SUCCESS);
  EXPECT_EQ(status.current_state, svc::SERVICE_STOPPED);
  // Stopping a service that is already stopped is refused rather than treated as success.
  EXPECT_EQ(svc::ControlService(kName, svc::SERVICE_CONTROL_STOP, &status),
            win::ERROR_SERVICE_NOT_ACTIVE);

  ASSERT_EQ(svc::DeleteService(kName), win::ERROR_SUCCESS);
  EXPECT_EQ(svc::OpenService(kName), win::ERROR_SERVICE_DOES_NOT_EXIST);
  // Once deleted, the name is unknown to delete and start alike.
  EXPECT_EQ(svc::DeleteService(kName), win::ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(svc::StartService(kName), win::ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST(SplitBinaryPath, QuotedPathWithDoubledBackslashesAndArguments) {
  using V = std::vector<std::string>;
  // The source literal holds two backslashes, the quotes keep the space, and the result has one
  // backslash: "/a b/c\d".
  EXPECT_EQ(svc::SplitBinaryPath(L"\"/a b/c\\\\d\""), (V{"/a b/c\\d"}));
  // Runs of spaces separate the arguments and produce no empty elements.
  EXPECT_EQ(svc::SplitBinaryPath(L"\"/p\"  x  y"), (V{"/p", "x", "y"}));
  EXPECT_EQ(svc::SplitBinaryPath(L"/p x"), (V{"/p", "x"}));
  // Empty input gives an empty vector, not one empty string.
  EXPECT_EQ(svc::SplitBinaryPath(L""), V{});
}

TEST_F(ServiceControlTest, StartRunStopLifecycle) {
  Install(L"run");
  ASSERT_EQ(svc::StartService(kName), win::ERROR_SUCCESS);
  WaitForState(svc::SERVICE_RUNNING);
  int pid = svc::ServiceProcessId(kName);
  EXPECT_GT(pid, 0);
  // The service process must not share the test's session.
  EXPECT_NE(getsid(pid), getsid(0)) << "the service runs in a session of its own";
  EXPECT_EQ(svc::StartService(kName), win::ERROR_SERVICE_ALREADY_RUNNING);

  svc::ServiceStatus status;
  // Pause is not among the accepted controls and changes nothing.
  EXPECT_EQ(svc::ControlService(kName, svc::SERVICE_CONTROL_PAUSE, &status),
            svc::ERROR_INVALID_SERVICE_CONTROL);
  ASSERT_EQ(svc::QueryServiceStatus(kName, &status), win::ERROR_SUCCESS);
  EXPECT_EQ(status.current_state, svc::SERVICE_RUNNING);

  ASSERT_EQ(svc::ControlService(kName, svc::SERVICE_CONTROL_STOP, &status), win::ERROR_SUCCESS);
  status = WaitForState(svc::SERVICE_STOPPED);
  // A stop through the control ends with win32_exit_code 0.
  EXPECT_EQ(status.win32_exit_code, 0u);

  // And it can be started again.
  ASSERT_EQ(svc::StartService(kName), win::ERROR_SUCCESS);
  WaitForState(svc::SERVICE_RUNNING);
  ASSERT_EQ(kill(svc::ServiceProcessId(kName), SIGTERM), 0);  // SIGTERM is the stop control
  WaitForState(svc::SERVICE_STOPPED);
}

TEST_F(ServiceControlTest, StartPendingServiceCannotBeControlled) {
  Install(L"hang");
  ASSERT_EQ(svc::StartService(kName), win::ERROR_SUCCESS);
  svc::ServiceStatus status;
  ASSERT_EQ(svc::QueryServiceStatus(kName, &status), win::ERROR_SUCCESS);
  // The status is read right after StartService with no wait, which shows the start returns while
  // the hang program is still pending.
  EXPECT_EQ(status.current_state, svc::SERVICE_START_PENDING);
  // No wait follows, and TearDown kills the pending process.
  EXPECT_EQ(svc::ControlService(kName, svc::SERVICE_CONTROL_STOP, &status),
            svc::ERROR_INVALID_SERVICE_CONTROL);
}

TEST_F(ServiceControlTest, FailureAndCrashAreReportedAsStoppedWithError) {
  Install(L"fail");
  ASSERT_EQ(svc::StartService(kName), win::ERROR_SUCCESS);
  svc::ServiceStatus status = WaitForState(svc::SERVICE_STOPPED);
  // Polls for up to about five seconds until ServiceProcessId is 0, so the exit codes are read
  // only after the process is gone.
  for (int i = 0; i < 500 && svc::ServiceProcessId(kName) != 0; ++i) usleep(10000);
  ASSERT_EQ(svc::QueryServiceStatus(kName, &status), win::ERROR_SUCCESS);
  EXPECT_EQ(status.win32_exit_code, win::ERROR_SERVICE_SPECIFIC_ERROR);
  // The fail mode's exit code is reported through service_specific_exit_code, with win32_exit_code
  // set to the service-specific error.
  EXPECT_EQ(status.service_specific_exit_code, 7u);

  // Deleting first is required, since a second CreateService under the same name reports that it
  // exists.
  ASSERT_EQ(svc::DeleteService(kName), win::ERROR_SUCCESS);
  Install(L"run");
  ASSERT_EQ(svc::StartService(kName), win::ERROR_SUCCESS);
  WaitForState(svc::SERVICE_RUNNING);
  ASSERT_EQ(kill(svc::ServiceProcessId(kName), SIGKILL), 0);
  status = WaitForState(svc::SERVICE_STOPPED);
  // An external SIGKILL is reported as an aborted process, not as a service-specific error.
  EXPECT_EQ(status.win32_exit_code, win::ERROR_PROCESS_ABORTED);
}

// systemd reads the service's process id from its file; one that cannot be
// written is said, with the error, and the service runs all the same.
TEST_F(ServiceControlTest, APidFileThatCannotBeWrittenIsLoggedWithItsError) {
  // The expected file name is kName in lower case with its space written as %20.
  const std::string pid_file = root_.File("run/service.test%20service.pid");
  // Making a non-empty directory at the file's path makes the write fail.
  ASSERT_TRUE(std::filesystem::create_directories(pid_file + "/in the way"));
  const std::string log = root_.File("dispatcher.log");
  kttest::ScopedEnvironment lines("SVC_TEST_LOG", log);
  Install(L"run");
  ASSERT_EQ(svc::StartService(kName), win::ERROR_SUCCESS);
  WaitForState(svc::SERVICE_RUNNING);
  EXPECT_EQ(kttest::ReadFileBytes(log), "The service's process id file " + pid_file +
                                            " cannot be written: error 5 Access is denied.\n");
  svc::ServiceStatus status;
  ASSERT_EQ(svc::ControlService(kName, svc::SERVICE_CONTROL_STOP, &status), win::ERROR_SUCCESS);
  WaitForState(svc::SERVICE_STOPPED);
}

// A start that waits until the service is ready returns once it is, and
// fails when the service ends before (1067) or never says so (1053).
TEST_F(ServiceControlTest, AStartUntilReadyTellsAServiceThatEndedAsItStarted) {
  Install(L"run");
  ASSERT_EQ(svc::StartServiceProcess(kName, std::chrono::seconds(30), svc::StartUntil::kReady),
            win::ERROR_SUCCESS);
  // Ready is said after RUNNING: no wait for it.
  svc::ServiceStatus status;
  ASSERT_EQ(svc::QueryServiceStatus(kName, &status), win::ERROR_SUCCESS);
  EXPECT_EQ(status.current_state, svc::SERVICE_RUNNING);
  ASSERT_EQ(svc::ControlService(kName, svc::SERVICE_CONTROL_STOP, &status), win::ERROR_SUCCESS);
  WaitForState(svc::SERVICE_STOPPED);
  ASSERT_EQ(svc::DeleteService(kName), win::ERROR_SUCCESS);

  Install(L"fail");
  // The same fail mode that exits by itself in the earlier test yields ERROR_PROCESS_ABORTED from
  // a start that waits for readiness.
  EXPECT_EQ(svc::StartServiceProcess(kName, std::chrono::seconds(30), svc::StartUntil::kReady),
            win::ERROR_PROCESS_ABORTED);
  // Its last status is there to be read when the start returns.
  ASSERT_EQ(svc::QueryServiceStatus(kName, &status), win::ERROR_SUCCESS);
  EXPECT_EQ(status.current_state, svc::SERVICE_STOPPED);
  EXPECT_EQ(status.service_specific_exit_code, 7u);
  ASSERT_EQ(svc::DeleteService(kName), win::ERROR_SUCCESS);

  Install(L"hang");
  // The hang mode never becomes ready, so the 300 ms limit runs out.
  EXPECT_EQ(svc::StartServiceProcess(kName, milliseconds(300), svc::StartUntil::kReady),
            win::ERROR_SERVICE_REQUEST_TIMEOUT);
}

// Starting and stopping are root's. A member of the administrators' group,
// who reads the service's state and may write its control channel, is
// refused every start and stop with 5, and the service neither starts again
// nor gets a control.
TEST_F(ServiceControlTest, OnlyRootStartsAndStopsAService) {
  // A non-empty reason means local accounts cannot be used here, and the test is skipped rather
  // than failed.
  if (std::string why = kttest::AccountsSkipReason(); !why.empty()) GTEST_SKIP() << why;
  kttest::LocalGroup group("ktsvcadm");
  kttest::LocalAccount::Options options;
  options.groups = {group.name()};
  kttest::LocalAccount member("ktsvcmem", options);
  if (!group.made() || !member.made()) GTEST_SKIP() << "cannot make a local group and account";
  // Mode 0711 lets the member pass through the root directory without listing it.
  ASSERT_EQ(chmod(root_.Path().c_str(), 0711), 0);
  // The admin-group setting names the group just made, so the member counts as an administrator.
  const kttest::ScopedEnvironment group_setting("KESTRUNE_ADMIN_GROUP", group.name());
  const std::string controls = root_.File("controls");
  const kttest::ScopedEnvironment control_record("SVC_TEST_CONTROLS", controls);
  Install(L"run");
  ASSERT_EQ(svc::StartService(kName), win::ERROR_SUCCESS);
  WaitForState(svc::SERVICE_RUNNING);
  const int pid = svc::ServiceProcessId(kName);

  const std::function<win::DWORD()> starts_and_stops[] = {
      [] { return svc::StartService(kName); },
      [] { return svc::StartServiceProcess(kName); },
      [] {
        svc::ServiceStatus status;
        return svc::ControlService(kName, svc::SERVICE_CONTROL_STOP, &status);
      },
      [] {
        svc::ServiceStatus status;
        return svc::ControlService(kName, svc::SERVICE_CONTROL_SHUTDOWN, &status);
      },
      [] { return svc::StopServiceProcess(kName, svc::SERVICE_CONTROL_STOP, milliseconds(500)); },
  };
  // The call runs as the member, and its DWORD result passes through RunFunction's int return to
  // be compared with ERROR_ACCESS_DENIED.
  const auto refused_to_member = [&](const std::function<win::DWORD()>& call) {
    return member.RunFunction([&] { return static_cast<int>(call()); }) ==
           static_cast<int>(win::ERROR_ACCESS_DENIED);
  };
  for (std::size_t i = 0; i < std::size(starts_and_stops); ++i) {
    EXPECT_TRUE(refused_to_member(starts_and_stops[i])) << "call " << i;
  }
  // An unchanged process id shows that none of the member's calls stopped or restarted the
  // service.
  EXPECT_EQ(svc::ServiceProcessId(kName), pid);
  EXPECT_EQ(kttest::ReadFileBytes(controls), "");
  // The member reads the state all the same.
  EXPECT_EQ(member.RunFunction([] {
              svc::ServiceStatus status;
              return svc::QueryServiceStatus(kName, &status) == win::ERROR_SUCCESS &&
                             status.current_state == svc::SERVICE_RUNNING
                         ? 0
                         : 1;
            }),
            0);

  // Stopped by root, it stays stopped for the member's starts.
  svc::ServiceStatus status;
  ASSERT_EQ(svc::ControlService(kName, svc::SERVICE_CONTROL_STOP, &status), win::ERROR_SUCCESS);
  WaitForState(svc::SERVICE_STOPPED);
  // Only the two start calls are tried against the stopped service.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(refused_to_member(starts_and_stops[i])) << "call " << i;
  }
  // A process id of 0 means no service process exists.
  EXPECT_EQ(svc::ServiceProcessId(kName), 0);
}

TEST_F(ServiceControlTest, DispatcherRefusesAProgramNotStartedAsService) {
  std::string command = kttest::BinDir() + "/svc_test_program run";
  // The program is run directly, not through StartService, and its first output line is read.
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  char line[32] = {};
  ASSERT_NE(fgets(line, sizeof line, out), nullptr);
  int rc = pclose(out);
  EXPECT_EQ(std::string(line), "1063\n");
  // Both the printed code and the exit status are fixed values the test expects from the
  // dispatcher's refusal.
  EXPECT_EQ(WEXITSTATUS(rc), 3);
}

TEST_F(ServiceControlTest, MissingProgramFailsToStart) {
  svc::ServiceConfig config;
  config.binary_path = L"\"/nonexistent/program\"";
  // CreateService accepts a path that does not exist.
  ASSERT_EQ(svc::CreateService(kName, config), win::ERROR_SUCCESS);
  // The failure surfaces only at start, as file-not-found.
  EXPECT_EQ(svc::StartService(kName), win::ERROR_FILE_NOT_FOUND);
}

}  // namespace
