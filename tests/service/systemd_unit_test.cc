// The systemd unit of a service that starts with the machine, and the start
// and stop that go through systemd where it runs. systemd itself is a fake
// (fake_systemctl.sh) working on the test root's unit folder.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "platform/service_control.h"
#include "platform/systemd.h"
#include "platform/text.h"
#include "tests/support/temp_root.h"

namespace {

namespace svc = platform::svc;
using std::chrono::milliseconds;

// The name holds a capital letter and a blank, which the expected unit name and pid file name show
// converted into lower case and escaped form.
const std::wstring kName = L"Test Service";

class SystemdUnitTest : public kttest::RootTest {
 protected:
  // setenv changes the whole test process, so every variable a test may set is removed here, and a
  // service process left running is killed so it cannot outlive its test.
  void TearDown() override {
    if (int pid = svc::ServiceProcessId(kName); pid > 0) kill(pid, SIGKILL);
    for (const char* name : {"KESTRUNE_SYSTEMCTL", "FAKE_SYSTEMCTL_LOG", "FAKE_SYSTEM_STATE",
                             "FAKE_SYSTEMCTL_DENY", "SVC_TEST_CONTROLS"}) {
      unsetenv(name);
    }
  }

  // From here on systemd "runs": the fake answers for it.
  void UseFakeSystemd() {
    // From here on, the platform code calls the fake instead of a real systemctl; the fake writes
    // each call, one per line, to Calls().
    setenv("KESTRUNE_SYSTEMCTL", KT_FAKE_SYSTEMCTL, 1);
    setenv("FAKE_SYSTEMCTL_LOG", Calls().c_str(), 1);
    // svc_test_program appends every control code it receives to this file, which the stop tests
    // read back.
    setenv("SVC_TEST_CONTROLS", root_.File("controls").c_str(), 1);
  }
  std::string Calls() const { return root_.File("systemctl-calls"); }
  // The calls that change something: status queries ask systemd's state as
  // often as they are made.
  std::string Changes() const {
    std::string changes;
    std::istringstream calls(kttest::ReadFileBytes(Calls()));
    for (std::string line; std::getline(calls, line);) {
      // Status queries are left out because their number depends on polling; for example, calls
      // "enable u", "is-active u", "start u" give "enable u\nstart u\n".
      if (!line.starts_with("is-active ")) changes += line + "\n";
    }
    return changes;
  }

  void Install(std::uint32_t start_type) {
    svc::ServiceConfig config;
    config.binary_path =
        L"\"" + platform::FromUtf8(kttest::BinDir() + "/svc_test_program") + L"\" run";
    config.display_name = L"Test";
    config.start_type = start_type;
    ASSERT_EQ(svc::CreateService(kName, config), win::ERROR_SUCCESS);
  }

  static std::string UnitFile() { return platform::systemd::UnitPath(kName); }
  static std::string WantsLink() { return platform::systemd::WantsLinkPath(kName); }

  static bool Exists(const std::string& path) {
    struct stat info;
    // lstat looks at the link itself, so a wants link counts as present even when the unit it
    // points at is gone.
    return lstat(path.c_str(), &info) == 0;
  }

  svc::ServiceStatus WaitForState(std::uint32_t state) {
    svc::ServiceStatus status;
    // Up to 1000 polls 10 ms apart, about 10 s; on a timeout, a failure is recorded and the last
    // status is returned so the test goes on.
    for (int i = 0; i < 1000; ++i) {
      EXPECT_EQ(svc::QueryServiceStatus(kName, &status), win::ERROR_SUCCESS);
      if (status.current_state == state) return status;
      std::this_thread::sleep_for(milliseconds(10));
    }
    ADD_FAILURE() << "state " << state << " not reached; last " << status.current_state;
    return status;
  }

  // Waits until the file holds the text (the fake's stop runs in the
  // background, so its last steps may follow the service's end).
  bool WaitForText(const std::string& path, const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
      if (kttest::ReadFileBytes(path).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }
};

TEST_F(SystemdUnitTest, AutomaticStartInstallsAnEnabledUnitAndDeleteRemovesIt) {
  // Demand start: no unit.
  Install(svc::SERVICE_DEMAND_START);
  EXPECT_FALSE(Exists(UnitFile()));
  ASSERT_EQ(svc::DeleteService(kName), win::ERROR_SUCCESS);

  {
    // Under a mask of 077 a plain file would be readable by its owner only, so the 0644 checked
    // below shows the mode is set regardless of the umask.
    const kttest::ScopedFileMask mask(077);
    Install(svc::SERVICE_AUTO_START);
  }
  EXPECT_EQ(platform::systemd::UnitName(kName), "test\\x20service.service");
  const std::string unit = kttest::ReadFileBytes(UnitFile());
  const std::string bin = kttest::BinDir();
  // Each line is searched anywhere in the text, so order is not checked; the pid file's escape
  // appears as %%20 because systemd would expand a single %.
  for (const std::string& line : std::vector<std::string>
       {std::string("Type=forking\n"), "Environment=KESTRUNE_ROOT=" + root_.Path() + "\n",
        "ExecStart=" + bin + "/ktservicectl start \"Test Service\"\n",
        "ExecStop=" + bin + "/ktservicectl stop \"Test Service\"\n",
        "PIDFile=" + root_.Path() + "/run/service.test%%20service.pid\n",
        std::string("Restart=on-abnormal\n"), std::string("KillMode=process\n"),
        std::string("UMask=0007\n"), std::string("WantedBy=multi-user.target\n")}) {
    EXPECT_NE(unit.find(line), std::string::npos) << line << unit;
  }
  // Everybody's systemctl reads it, whatever the installer's umask.
  struct stat unit_info {};
  ASSERT_EQ(stat(UnitFile().c_str(), &unit_info), 0);
  EXPECT_EQ(unit_info.st_mode & 0777, 0644u);
  ASSERT_TRUE(std::filesystem::is_symlink(WantsLink()));
  EXPECT_EQ(std::filesystem::read_symlink(WantsLink()).string(), UnitFile());
  // No systemd runs here (the unit folder is the test's own).
  EXPECT_FALSE(svc::StartsThroughSystemd(kName));
  EXPECT_EQ(svc::ManualStartCommand(kName),
            "KESTRUNE_ROOT=" + root_.Path() + " " + bin + "/ktservicectl start 'Test Service'");
  EXPECT_EQ(svc::ManualStopCommand(kName),
            "KESTRUNE_ROOT=" + root_.Path() + " " + bin + "/ktservicectl stop 'Test Service'");

  ASSERT_EQ(svc::DeleteService(kName), win::ERROR_SUCCESS);
  EXPECT_FALSE(Exists(UnitFile()));
  EXPECT_FALSE(Exists(WantsLink()));
}

// systemd expands specifiers and variables in a unit's values and splits
// commands at blanks: a folder holding any of these stays one path.
TEST_F(SystemdUnitTest, TheUnitQuotesWhatSystemdWouldExpand) {
  platform::systemd::UnitSpec spec;
  spec.service_name = L"Kestrune";
  spec.description = L"Kestrune 100%";
  spec.program_folder = "/opt/a b%c$d\"e";
  spec.pid_file = "/run/k%1.pid";
  const std::string unit = platform::systemd::UnitText(spec);
  // Each % and $ is doubled and the embedded quote is backslashed; the whole path is double-quoted
  // because it holds a blank, while the name Kestrune, which has none, stays bare.
  for (const std::string line :
       {"Description=Kestrune 100%%\n", "PIDFile=/run/k%%1.pid\n",
        "ExecStart=\"/opt/a b%%c$$d\\\"e/ktservicectl\" start Kestrune\n"}) {
    EXPECT_NE(unit.find(line), std::string::npos) << line << unit;
  }
  // For the shell, the single quote in the folder is written as '\'' inside a single-quoted path.
  EXPECT_EQ(platform::systemd::ManualCommand("/opt/it's", "start", L"Kestrune"),
            "KESTRUNE_ROOT=" + root_.Path() + " '/opt/it'\\''s/ktservicectl' start Kestrune");

  // An administrators' group set at the installation goes with the service,
  // however it is started.
  const kttest::ScopedEnvironment group_setting("KESTRUNE_ADMIN_GROUP", "print admins");
  // The value holds a blank, so the whole assignment is double-quoted in the unit.
  EXPECT_NE(platform::systemd::UnitText(spec).find(
                "\nEnvironment=\"KESTRUNE_ADMIN_GROUP=print admins\"\n"),
            std::string::npos)
      << platform::systemd::UnitText(spec);
  // In the shell command, the whole assignment is single-quoted so that the blank stays within one
  // word.
  EXPECT_EQ(platform::systemd::ManualCommand("/opt", "start", L"Kestrune"),
            "KESTRUNE_ROOT=" + root_.Path() + " 'KESTRUNE_ADMIN_GROUP=print admins' " +
                "/opt/ktservicectl start Kestrune");
}

TEST_F(SystemdUnitTest, SystemdAcceptsTheUnit) {
  const char* tool = "/usr/bin/systemd-analyze";
  if (access(tool, X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  Install(svc::SERVICE_AUTO_START);
  platform::StartOptions options;
  options.capture_stdout = options.capture_stderr = true;
  auto verify = platform::Process::Start(tool, {"verify", UnitFile()}, options);
  ASSERT_NE(verify, nullptr);
  std::string output;
  // Output is collected until the tool exits or a 60 s wait ends without output; HasExited then
  // confirms the tool actually ended.
  while (verify->WaitForExitOrOutput(60'000, &output) == platform::Process::WaitResult::kOutput) {
  }
  ASSERT_TRUE(verify->HasExited());
  EXPECT_EQ(verify->ExitCode(), 0) << output;
  // Warnings leave the exit code alone.
  EXPECT_EQ(output, "");
}

TEST_F(SystemdUnitTest, StartAndStopGoThroughSystemdWhereItRuns) {
  // The fake is set before Install, so the enable call made at installation already appears in
  // Changes().
  UseFakeSystemd();
  Install(svc::SERVICE_AUTO_START);
  EXPECT_TRUE(std::filesystem::is_symlink(WantsLink()));
  ASSERT_TRUE(svc::StartsThroughSystemd(kName));

  ASSERT_EQ(svc::StartService(kName), win::ERROR_SUCCESS);
  WaitForState(svc::SERVICE_RUNNING);
  // systemd learns the service's process from the pid file.
  EXPECT_EQ(kttest::ReadFileBytes(root_.File("run/service.test%20service.pid")),
            std::to_string(svc::ServiceProcessId(kName)) + "\n");
  EXPECT_EQ(svc::StartService(kName), win::ERROR_SERVICE_ALREADY_RUNNING);

  svc::ServiceStatus status;
  ASSERT_EQ(svc::ControlService(kName, svc::SERVICE_CONTROL_STOP, &status), win::ERROR_SUCCESS);
  WaitForState(svc::SERVICE_STOPPED);
  // The fake's stop runs in the background, so the control record is waited for instead of read
  // once.
  EXPECT_TRUE(WaitForText(root_.File("controls"), "1\n"));

  // At the machine's shutdown the stop command delivers the shutdown control.
  ASSERT_EQ(svc::StartService(kName), win::ERROR_SUCCESS);
  WaitForState(svc::SERVICE_RUNNING);
  // The fake now reports the system as stopping, so the next stop is treated as a machine shutdown
  // and the file gains 5 after the earlier 1.
  setenv("FAKE_SYSTEM_STATE", "stopping", 1);
  ASSERT_EQ(svc::ControlService(kName, svc::SERVICE_CONTROL_STOP, &status), win::ERROR_SUCCESS);
  WaitForState(svc::SERVICE_STOPPED);
  EXPECT_TRUE(WaitForText(root_.File("controls"), "1\n5\n"));

  ASSERT_EQ(svc::DeleteService(kName), win::ERROR_SUCCESS);
  EXPECT_FALSE(Exists(UnitFile()));
  EXPECT_FALSE(Exists(WantsLink()));
  const std::string unit = platform::systemd::UnitName(kName);
  // Each stop is followed by a system-state query, and the deletion disables the unit and reloads
  // systemd's configuration.
  EXPECT_EQ(Changes(), "enable " + unit + "\nstart " + unit + "\nstop " + unit +
                           "\nis-system-running\nstart " + unit + "\nstop " + unit +
                           "\nis-system-running\ndisable " + unit + "\ndaemon-reload\n");
}

TEST_F(SystemdUnitTest, AServiceSystemdIsStartingIsStartPending) {
  UseFakeSystemd();
  Install(svc::SERVICE_AUTO_START);
  svc::ServiceStatus status;
  ASSERT_EQ(svc::QueryServiceStatus(kName, &status), win::ERROR_SUCCESS);
  EXPECT_EQ(status.current_state, svc::SERVICE_STOPPED);
  // The fake treats this marker in the unit folder as systemd activating the unit, so the status
  // read next is START_PENDING.
  const std::string marker = platform::systemd::UnitFolder() + "/.activating-" +
                             platform::systemd::UnitName(kName);
  kttest::WriteFileBytes(marker, "");
  ASSERT_EQ(svc::QueryServiceStatus(kName, &status), win::ERROR_SUCCESS);
  EXPECT_EQ(status.current_state, svc::SERVICE_START_PENDING);
  // A service that is only starting refuses the stop control as not active.
  EXPECT_EQ(svc::ControlService(kName, svc::SERVICE_CONTROL_STOP, &status),
            win::ERROR_SERVICE_NOT_ACTIVE);
}

TEST_F(SystemdUnitTest, SystemdRefusingTheCallerIsAccessDenied) {
  UseFakeSystemd();
  Install(svc::SERVICE_AUTO_START);
  setenv("FAKE_SYSTEMCTL_DENY", "1", 1);
  EXPECT_EQ(svc::StartService(kName), win::ERROR_ACCESS_DENIED);
  svc::ServiceStatus status;
  ASSERT_EQ(svc::QueryServiceStatus(kName, &status), win::ERROR_SUCCESS);
  // The refused start leaves the service stopped.
  EXPECT_EQ(status.current_state, svc::SERVICE_STOPPED);
}

// A unit written for another state root starts that root's service, never
// this one's: this root's service is started and stopped directly.
TEST_F(SystemdUnitTest, AUnitOfAnotherRootIsNotThisRootsService) {
  UseFakeSystemd();
  Install(svc::SERVICE_AUTO_START);
  std::string unit = kttest::ReadFileBytes(UnitFile());
  const std::string line = "Environment=KESTRUNE_ROOT=" + root_.Path();
  // Appending "-other" to the root path makes the unit belong to another state root.
  unit.replace(unit.find(line), line.size(), line + "-other");
  kttest::WriteFileBytes(UnitFile(), unit);
  EXPECT_FALSE(svc::StartsThroughSystemd(kName));

  ASSERT_EQ(svc::StartService(kName), win::ERROR_SUCCESS);
  WaitForState(svc::SERVICE_RUNNING);
  svc::ServiceStatus status;
  ASSERT_EQ(svc::ControlService(kName, svc::SERVICE_CONTROL_STOP, &status), win::ERROR_SUCCESS);
  WaitForState(svc::SERVICE_STOPPED);
  // Only the installation's enable call went through systemctl; the start and stop went to the
  // service directly.
  EXPECT_EQ(Changes(), "enable " + platform::systemd::UnitName(kName) + "\n");
}

}  // namespace
