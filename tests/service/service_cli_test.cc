// The service program's switches and exit codes.
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/actions/sealedpassword.h"
#include "common/event.h"
#include "platform/com/activation.h"
#include "platform/process_watch.h"
#include "platform/service_control.h"
#include "platform/spooler/despooler.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"
#include "tests/service/service_harness.h"
#include "tests/support/local_account.h"
#include "tests/support/wait.h"

namespace kttest {
namespace {

namespace svc = platform::svc;
namespace sp = platform::spooler;
using namespace std::chrono_literals;

bool WaitForState(std::uint32_t state) {
  for (int i = 0; i < 1000; ++i) {
    svc::ServiceStatus status;
    if (svc::QueryServiceStatus(L"Kestrune", &status) == 0 && status.current_state == state) {
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::vector<std::wstring> PrinterNames() {
  std::vector<sp::PrinterInfo2> printers;
  EXPECT_EQ(sp::EnumPrinters(&printers), 0u);
  std::vector<std::wstring> names;
  for (const auto& p : printers) names.push_back(p.printer_name);
  return names;
}

std::vector<std::wstring> PipePorts() {
  std::vector<sp::PortInfo2> ports;
  EXPECT_EQ(sp::EnumPorts(&ports), 0u);
  std::vector<std::wstring> names;
  for (const auto& p : ports) {
    if (p.port_name.starts_with(L"\\\\.\\pipe\\")) names.push_back(p.port_name);
  }
  return names;
}

class ServiceCliTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (int pid = svc::ServiceProcessId(L"Kestrune"); pid > 0) kill(pid, SIGKILL);
  }
  ServiceRoot env_;
};

TEST_F(ServiceCliTest, WithoutSwitchOrWithAnUnknownOneTheDispatcherFails) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"/Backup"}, {"/install"}, {"/Restore", "a", "b"}, {"anything"}}) {
    auto [code, output] = env_.RunProgram(args);
    EXPECT_EQ(code, 1) << output;
    EXPECT_NE(output.find("[Error]code:1063"), std::string::npos) << output;
  }
}

TEST_F(ServiceCliTest, InstallStartsTheServiceOnceAndStopEndsIt) {
  auto [code, output] = env_.RunProgram({"/Install"});
  ASSERT_EQ(code, 0) << output;
  svc::ServiceConfig config;
  ASSERT_EQ(svc::QueryServiceConfig(L"Kestrune", &config), 0u);
  EXPECT_EQ(config.binary_path, L"\"" + platform::FromUtf8(BinDir() + "/kt3service") + L"\"");
  EXPECT_EQ(config.start_type, svc::SERVICE_AUTO_START);
  EXPECT_EQ(config.description,
            L"Kestrune output management. If this service is stopped Kestrune will queue all jobs.");
  ASSERT_TRUE(WaitForState(svc::SERVICE_RUNNING));
  ASSERT_TRUE(env_.WaitForLog("Starting Kestrune service."));

  // A second install, the service running, changes nothing, says nothing,
  // logs nothing and starts nothing.
  const std::string log = env_.LogText();
  const int running = svc::ServiceProcessId(L"Kestrune");
  std::tie(code, output) = env_.RunProgram({"/Install"});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(output, "");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(env_.LogText(), log);
  EXPECT_EQ(svc::ServiceProcessId(L"Kestrune"), running);

  svc::ServiceStatus status;
  ASSERT_EQ(svc::ControlService(L"Kestrune", svc::SERVICE_CONTROL_STOP, &status), 0u);
  ASSERT_TRUE(WaitForState(svc::SERVICE_STOPPED));
  ASSERT_TRUE(env_.WaitForLog("Stopping Kestrune Service."));
  ASSERT_EQ(svc::QueryServiceStatus(L"Kestrune", &status), 0u);
  EXPECT_EQ(status.win32_exit_code, 0u);
}

// The unit's Environment, ExecStart or ExecStop value.
std::string UnitValue(const std::string& unit, const std::string& key) {
  const std::size_t at = unit.find("\n" + key + "=");
  if (at == std::string::npos) return {};
  const std::size_t begin = at + key.size() + 2;
  return unit.substr(begin, unit.find('\n', begin) - begin);
}

// Runs one of the unit's commands by hand, as systemd would run it; what it
// wrote on standard output and error goes to *output.
int RunUnitCommand(const std::string& unit, const std::string& key,
                   std::string* output = nullptr) {
  const std::string command =
      "env " + UnitValue(unit, "Environment") + " " + UnitValue(unit, key) + " 2>&1";
  FILE* run = popen(command.c_str(), "r");
  if (run == nullptr) return -1;
  std::string text;
  char buffer[512];
  while (std::size_t got = fread(buffer, 1, sizeof buffer, run)) text.append(buffer, got);
  const int status = pclose(run);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ServiceCliTest, TheInstalledUnitsCommandsStartAndStopTheService) {
  auto [code, output] = env_.RunProgram({"/Install"});
  ASSERT_EQ(code, 0) << output;
  // No systemd runs for a test's unit folder: one line says how to start it.
  EXPECT_EQ(output,
            "Kestrune will start with the machine only where systemd runs; without it, start "
            "Kestrune with: KESTRUNE_ROOT=" + env_.root().Path() + " " + BinDir() +
                "/ktservicectl start Kestrune\n");
  const std::string unit_path = env_.root().File("systemd/kestrune.service");
  const std::string unit = ReadFileBytes(unit_path);
  EXPECT_EQ(UnitValue(unit, "Environment"), "KESTRUNE_ROOT=" + env_.root().Path());
  EXPECT_EQ(UnitValue(unit, "ExecStart"), BinDir() + "/ktservicectl start Kestrune");
  EXPECT_EQ(std::filesystem::read_symlink(env_.root().File("systemd/multi-user.target.wants/"
                                                            "kestrune.service")),
            unit_path);
  ASSERT_TRUE(WaitForState(svc::SERVICE_RUNNING));

  for (int round = 0; round < 2; ++round) {
    const std::size_t log_before = env_.LogText().size();
    ASSERT_EQ(RunUnitCommand(unit, "ExecStop"), 0);
    // The stop command returns once the process has ended.
    EXPECT_EQ(svc::ServiceProcessId(L"Kestrune"), 0);
    svc::ServiceStatus status;
    ASSERT_EQ(svc::QueryServiceStatus(L"Kestrune", &status), 0u);
    EXPECT_EQ(status.current_state, svc::SERVICE_STOPPED);
    EXPECT_EQ(status.win32_exit_code, 0u);
    EXPECT_NE(env_.LogText().find("Stopping Kestrune Service.", log_before), std::string::npos);

    const std::size_t log_started = env_.LogText().size();
    ASSERT_EQ(RunUnitCommand(unit, "ExecStart"), 0);
    // The start command returns once the service is ready: its body runs.
    ASSERT_EQ(svc::QueryServiceStatus(L"Kestrune", &status), 0u);
    EXPECT_EQ(status.current_state, svc::SERVICE_RUNNING);
    EXPECT_NE(env_.LogText().find("Starting Kestrune service.", log_started), std::string::npos)
        << env_.LogText();
  }
  // The stop command of a service that has ended already has nothing to do.
  ASSERT_EQ(RunUnitCommand(unit, "ExecStop"), 0);
  EXPECT_EQ(RunUnitCommand(unit, "ExecStop"), 0);
}

TEST_F(ServiceCliTest, UninstallStopsAndRemovesTheServiceAndItsUnit) {
  ASSERT_EQ(env_.RunProgram({"/Install"}).first, 0);
  ASSERT_TRUE(WaitForState(svc::SERVICE_RUNNING));
  const std::string unit = env_.root().File("systemd/kestrune.service");
  const std::string link = env_.root().File("systemd/multi-user.target.wants/kestrune.service");

  // The service starts ktspoold once its body runs.
  std::unique_ptr<platform::ProcessWatch> spooler;
  ASSERT_TRUE(WaitFor([&] { return (spooler = sp::WatchDespooler()) != nullptr; }, 20s))
      << env_.LogText();

  auto [code, output] = env_.RunProgram({"/Uninstall"});
  ASSERT_EQ(code, 0) << output << env_.LogText();
  EXPECT_EQ(output,
            "Removing Kestrune printers.\nRemoving Kestrune ports.\nStopping the spooler ktspoold.\n");
  EXPECT_EQ(svc::ServiceProcessId(L"Kestrune"), 0);
  EXPECT_TRUE(spooler->TryClaim()) << "ktspoold still runs";
  EXPECT_EQ(svc::OpenService(L"Kestrune"), win::ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_FALSE(std::filesystem::exists(unit));
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_NE(env_.LogText().find("Stopping Kestrune Service."), std::string::npos);

  // Installed afresh, with its unit, and started.
  ASSERT_EQ(env_.RunProgram({"/Install"}).first, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(WaitForState(svc::SERVICE_RUNNING));
}

// A fresh root knows no in-process servers: the service registers the job
// object and the script engine it ships with, at install and at every start.
TEST_F(ServiceCliTest, InstallAndStartRegisterTheShippedServers) {
  namespace com = platform::com;
  const auto unregister_all = [] {
    com::Apartment apartment;
    ASSERT_EQ(com::UnregisterServer(BinDir() + "/libktjob.so"), com::S_OK);
    ASSERT_EQ(com::UnregisterServer(BinDir() + "/libktvbscript.so"), com::S_OK);
  };
  const auto registered = [](const wchar_t* prog_id) {
    com::Apartment apartment;
    com::CLSID clsid;
    return com::SUCCEEDED(com::CLSIDFromProgID(prog_id, &clsid));
  };
  unregister_all();
  ASSERT_FALSE(registered(L"VBScript"));
  ASSERT_EQ(env_.RunProgram({"/Install"}).first, 0);
  EXPECT_TRUE(registered(L"ktjob.job"));
  EXPECT_TRUE(registered(L"VBScript"));
  ASSERT_TRUE(WaitForState(svc::SERVICE_RUNNING));
  svc::ServiceStatus status;
  ASSERT_EQ(svc::ControlService(L"Kestrune", svc::SERVICE_CONTROL_STOP, &status), 0u);
  ASSERT_TRUE(WaitForState(svc::SERVICE_STOPPED));

  unregister_all();
  env_.StartService();
  EXPECT_TRUE(registered(L"ktjob.job"));
  EXPECT_TRUE(registered(L"VBScript"));
}

TEST_F(ServiceCliTest, AFailingServiceBodyStopsWithAnError) {
  // An unreadable configuration ends the body at its first wait.
  WriteFileBytes(env_.root().File("config.xml"), "<Settings><Ports>");
  ASSERT_EQ(env_.RunProgram({"/Install"}).first, 0);
  ASSERT_TRUE(WaitForState(svc::SERVICE_STOPPED));
  for (int i = 0; i < 500 && svc::ServiceProcessId(L"Kestrune") != 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  svc::ServiceStatus status;
  ASSERT_EQ(svc::QueryServiceStatus(L"Kestrune", &status), 0u);
  EXPECT_EQ(status.win32_exit_code, win::ERROR_SERVICE_SPECIFIC_ERROR);
  EXPECT_NE(env_.LogText().find("[Error]Cannot read settings file"), std::string::npos)
      << env_.LogText();
}

// A start whose service ends as it starts fails: the start command exits
// with 1 and the service's last error line, never 0 (the unit's start
// command is what systemd and root run).
TEST_F(ServiceCliTest, AStartWhoseServiceEndsAtOnceFailsWithItsLastErrorLine) {
  ASSERT_EQ(env_.RunProgram({"/Install"}).first, 0);
  ASSERT_TRUE(WaitForState(svc::SERVICE_RUNNING));
  const std::string unit = ReadFileBytes(env_.root().File("systemd/kestrune.service"));
  ASSERT_EQ(RunUnitCommand(unit, "ExecStop"), 0);
  const std::string config = env_.root().File("config.xml");
  const std::string good = ReadFileBytes(config);

  const struct {
    const char* why;
    std::function<void()> arrange;
    std::string error;
  } cases[] = {
      {"an unreadable configuration",
       [&] { WriteFileBytes(config, "<Settings><Ports>"); },
       "[Error]Cannot read settings file"},
      {"a service body already running in the console",
       [&] {
         WriteFileBytes(config, good);
         env_.StartService();
       },
       "[Error]Kestrune service is already running."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    c.arrange();
    std::string output;
    EXPECT_EQ(RunUnitCommand(unit, "ExecStart", &output), 1) << output;
    const std::string said = "ktservicectl: cannot start Kestrune: the service ended as it started: ";
    EXPECT_EQ(output.rfind(said, 0), 0u) << output;
    EXPECT_NE(output.find(c.error, said.size()), std::string::npos) << output;
    EXPECT_EQ(output.back(), '\n');
    EXPECT_EQ(output.find('\n'), output.size() - 1) << "one line: " << output;
    EXPECT_EQ(svc::ServiceProcessId(L"Kestrune"), 0);
  }
  EXPECT_EQ(env_.StopService(), 0);
  // With the reason gone, the same command starts it.
  EXPECT_EQ(RunUnitCommand(unit, "ExecStart"), 0);
  EXPECT_NE(svc::ServiceProcessId(L"Kestrune"), 0);
}

// A fresh root needs nothing written by hand: its first initialisation
// wrote the default configuration, and the service runs on it. A
// configuration file that goes missing later is never written again: the
// service stops at its next wait, and a new start stops as well.
TEST(ServiceCliFreshRoot, RunsOnTheDefaultConfigurationUntilTheFileGoesMissing) {
  ServiceRoot env(BinDir(), ServiceRoot::Configuration::kAsInitialised);
  const std::string config = env.root().File("config.xml");
  ASSERT_TRUE(std::filesystem::exists(config));
  env.StartService();
  // A second reload is only logged by a loop that survived the first.
  EventLoadConfig load_config;
  for (const std::size_t reloads : {1u, 2u}) {
    load_config.Set();
    ASSERT_TRUE(env.WaitForLogCount("Service loading new configuration", reloads)) << env.LogText();
  }
  EXPECT_EQ(env.LogText().find("[Error]"), std::string::npos) << env.LogText();

  ASSERT_TRUE(std::filesystem::remove(config));
  load_config.Set();
  ASSERT_TRUE(env.WaitForLog("[Error]The configuration cannot be loaded; the service stops."))
      << env.LogText();
  EXPECT_EQ(env.StopService(), 1);
  EXPECT_NE(env.LogText().find("[Error]Cannot read settings file"), std::string::npos);

  auto [code, output] = env.RunProgram({"/Foreground"});
  EXPECT_EQ(code, 1) << output;
  EXPECT_NE(output.find("Cannot read settings file"), std::string::npos) << output;
  EXPECT_FALSE(std::filesystem::exists(config));
}

TEST_F(ServiceCliTest, ForegroundRunsUntilStoppedAndASecondBodyIsRefused) {
  env_.StartService();
  auto [code, output] = env_.RunProgram({"/Foreground"});
  EXPECT_EQ(code, 1);
  EXPECT_NE(output.find("Running Kestrune service."), std::string::npos);
  EXPECT_NE(output.find("Kestrune service is already running."), std::string::npos) << output;
  EXPECT_EQ(env_.StopService(), 0);
}

// An account that cannot use the state root cannot write the log either;
// each switch still says what failed, in words (an HRESULT that wraps a
// system error number has that number's text), and ends with 1, never with
// an abort.
TEST_F(ServiceCliTest, AnAccountThatCannotUseTheRootGetsTheErrorAndExitCodeOne) {
  if (std::string why = AccountsSkipReason(); !why.empty()) GTEST_SKIP() << why;
  LocalAccount account("ktsvc");
  if (!account.made()) GTEST_SKIP() << "useradd could not create a local account";
  const std::string backup = env_.root().File("saved.ktbackup");
  const struct {
    std::vector<std::string> args;
    std::string failure;
  } cases[] = {
      {{"kt3service", "/Foreground"}, "code:5 Access is denied. (event - 47)"},
      {{"kt3service", "/Install"},
       "Only root can install Kestrune: the service runs as root. Nothing was installed; run "
       "kt3service /Install as root."},
      {{"kt3service", "/Backup", backup},
       "code:1011 The configuration registry key could not be opened. (settings - 97)"},
      {{"kt3service", "/Restore", backup}, "code:5 Access is denied. (mutex - 31)"},
      {{"kt3service", "/UpgradePorts"}, "code:5 Access is denied. (upgrade_legacy_ports - 162)"},
      {{"kt3service", "/Uninstall"},
       "Only root can uninstall Kestrune: it stops the service and the spooler ktspoold, which "
       "run as root. Nothing was removed; run kt3service /Uninstall as root."},
      {{"kt3service"},
       "code:1063 The service process could not connect to the service controller. (service - 160)"},
  };
  for (const auto& [args, failure] : cases) {
    SCOPED_TRACE(args.back());
    int code = -1;
    const std::string output = account.Run(args, &code);
    EXPECT_EQ(code, 1) << output;
    EXPECT_EQ(output.find("terminate called"), std::string::npos) << output;
    EXPECT_NE(output.find(failure + "\nThe log could not be written: code:5 Access is denied."),
              std::string::npos)
        << output;
  }
  // What the service's own failure said comes before why it was not logged.
  int code = -1;
  const std::string output = account.Run({"kt3service"}, &code);
  EXPECT_NE(output.find("code:1063 The service process could not connect to the service "
                        "controller. (service - 160)\nThe log could not be written: "),
            std::string::npos)
      << output;
}

// The state root is named by an absolute path: every program refuses a
// relative KESTRUNE_ROOT at its start with a text that says what to set,
// and makes nothing where it runs. (ktspoold takes its root as its
// argument, and only an absolute one.)
TEST(ServiceCliRootSetting, EveryProgramRefusesARelativeRoot) {
  TempRoot work;
  const struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"kt3service", "/Install"}, 1},   {{"kt3service", "/Foreground"}, 1},
      {{"kt3service"}, 1},               {{"ktprint", "printers"}, 1},
      {{"ktservicectl", "start", "Kestrune"}, 1}, {{"ktregister", "libktjob.so"}, 1},
      {{"distill", "in.ps", "out.pdf"}, 4}, {{"wizlaunch"}, 1},
      {{"console"}, 255},
  };
  for (const auto& [args, expected_code] : cases) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    if (!std::filesystem::exists(BinDir() + "/" + args[0])) continue;  // not built here
    // A program that took the setting might run on (a service, a window):
    // it is ended, and the case fails.
    std::string command = "cd '" + work.Path() + "' && KESTRUNE_ROOT=state timeout -s KILL 30 '" +
                          BinDir() + "/" + args[0] + "'";
    for (std::size_t i = 1; i < args.size(); ++i) command += " '" + args[i] + "'";
    command += " 2>&1";
    std::string output;
    FILE* run = popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    char buffer[512];
    while (std::size_t got = fread(buffer, 1, sizeof buffer, run)) output.append(buffer, got);
    const int status = pclose(run);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, expected_code) << output;
    // The first line: a sanitized build adds its leak checker's summary.
    EXPECT_EQ(output.substr(0, output.find('\n') + 1),
              args[0] +
                  ": KESTRUNE_ROOT \"state\" is not an absolute path; set it to the state root's "
                  "full path, such as /var/lib/kestrune, or leave it unset for that folder.\n")
        << output;
    EXPECT_EQ(ServiceRoot::List(work.Path()), std::vector<std::string>{});
  }
}

TEST_F(ServiceCliTest, BackupAndRestoreRoundTripPrintersAndConfiguration) {
  env_.AddVirtualPrinter("One");
  env_.AddVirtualPrinter("Two");
  env_.WriteConfig({{"One", WriteFileAction("/tmp/one")}, {"Two", WriteFileAction("/tmp/two")}});
  const std::string backup = env_.root().File("saved.ktbackup");
  auto [code, output] = env_.RunProgram({"/Backup", backup});
  ASSERT_EQ(code, 0) << output;
  EXPECT_NE(output.find("Backing up to " + backup), std::string::npos);
  const std::string saved = ReadFileBytes(backup);
  EXPECT_NE(saved.find("<DriverName>Generic Raw Passthrough</DriverName>"), std::string::npos)
      << saved;

  // Uninstall removes every virtual printer and pipe port.
  std::tie(code, output) = env_.RunProgram({"/Uninstall"});
  ASSERT_EQ(code, 0) << output;
  EXPECT_EQ(PrinterNames(), std::vector<std::wstring>{});
  EXPECT_EQ(PipePorts(), std::vector<std::wstring>{});
  env_.WriteConfig({});

  std::tie(code, output) = env_.RunProgram({"/Restore", backup});
  ASSERT_EQ(code, 0) << output;
  EXPECT_EQ(PrinterNames(), (std::vector<std::wstring>{L"One", L"Two"}));
  EXPECT_EQ(PipePorts(), (std::vector<std::wstring>{L"\\\\.\\pipe\\com.kestrune.port\\One",
                                                    L"\\\\.\\pipe\\com.kestrune.port\\Two"}));
  EXPECT_NE(ReadFileBytes(env_.root().File("config.xml")).find("/tmp/two"), std::string::npos);
}

// A restore on a running service makes its printers again after the
// service was told to load the configuration; it tells it again once they
// exist, so every restored printer is served without a restart.
TEST_F(ServiceCliTest, ARestoreOnARunningServiceServesEveryRestoredPrinter) {
  constexpr int kPrinters = 24;
  std::vector<PortConfig> ports;
  for (int i = 1; i <= kPrinters; ++i) {
    const std::string name = "Restored" + std::to_string(i);
    env_.AddVirtualPrinter(name);
    ports.push_back({name, WriteFileAction(env_.Out("?PN?"))});
  }
  env_.WriteConfig(ports);
  const std::string backup = env_.root().File("saved.ktbackup");
  auto [code, output] = env_.RunProgram({"/Backup", backup});
  ASSERT_EQ(code, 0) << output;
  env_.StartService();

  std::tie(code, output) = env_.RunProgram({"/Restore", backup});
  ASSERT_EQ(code, 0) << output;
  const std::string last = "Restored" + std::to_string(kPrinters);
  const std::string input = env_.root().File("input");
  WriteFileBytes(input, "to the last printer");
  ASSERT_TRUE(env_.Print(last, input, "last"));
  EXPECT_TRUE(env_.WaitForFile(env_.Out(last), 19)) << env_.LogText();
  EXPECT_EQ(env_.StopService(), 0);
}

// Passwords are sealed with a key of the machine's root: restored in another
// root they cannot be opened. The configuration is restored all the same,
// and the log names every action whose password must be entered again.
TEST(ServiceCliPasswords, ARestoreElsewhereNamesTheActionsWhosePasswordsAreLost) {
  const std::string lost = "cannot be opened with this machine's key";
  std::string backup_bytes;
  {
    ServiceRoot first;
    first.AddVirtualPrinter("Invoices");
    const std::string mail =
        "<SendMail><To>office@example.org</To><UseNameAndPassword>true</UseNameAndPassword>"
        "<UserName>printer</UserName><Password>" +
        platform::ToUtf8(SealedPassword::Protect(L"mail secret")) + "</Password></SendMail>";
    const std::string run_as = "<RunAs><Account>clerk</Account><Domain>.</Domain><Password>" +
                               platform::ToUtf8(SealedPassword::Protect(L"clerk secret")) +
                               "</Password><Actions>" + mail + "</Actions></RunAs>";
    first.WriteConfig({{"Invoices", run_as}});
    const std::string backup = first.root().File("saved.ktbackup");
    auto [code, output] = first.RunProgram({"/Backup", backup});
    ASSERT_EQ(code, 0) << output;
    EXPECT_EQ(first.LogText().find(lost), std::string::npos) << first.LogText();
    backup_bytes = ReadFileBytes(backup);
  }

  ServiceRoot second;
  const std::string backup = second.root().File("saved.ktbackup");
  WriteFileBytes(backup, backup_bytes);
  auto [code, output] = second.RunProgram({"/Restore", backup});
  ASSERT_EQ(code, 0) << output;
  EXPECT_EQ(PrinterNames(), std::vector<std::wstring>{L"Invoices"});
  const std::string log = second.LogText();
  const std::string run_as_line =
      "[Error]The password of the Run As User action \"Run as clerk\" in \"Invoices\" " + lost +
      "; enter it again.\n";
  const std::string mail_line =
      "[Error]The password of the Send Mail action \"To: office@example.org\" in \"Invoices\" " +
      lost + "; enter it again.\n";
  EXPECT_NE(log.find(run_as_line), std::string::npos) << log;
  EXPECT_NE(log.find(mail_line), std::string::npos) << log;
  // One line per action: the restore loads the backup once.
  EXPECT_EQ(CountOf(log, lost), 2u) << log;
}

TEST_F(ServiceCliTest, RestoreWithAMissingDriverChangesNothing) {
  env_.AddVirtualPrinter("Keep");
  const std::string backup = env_.root().File("bad.ktbackup");
  WriteFileBytes(backup,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><Ports><Port>"
                 "<DriverName>No Such Driver</DriverName><ActionList><Label>X</Label>"
                 "<EnableLoadBalancing>false</EnableLoadBalancing><UID>{00000000-0000-0000-"
                 "0000-000000000009}</UID><Actions></Actions></ActionList></Port></Ports>"
                 "</Settings>\n");
  auto [code, output] = env_.RunProgram({"/Restore", backup});
  EXPECT_EQ(code, 1);
  EXPECT_NE(env_.LogText().find("[Error]Printer driver No Such Driver does not exist."),
            std::string::npos);
  EXPECT_EQ(PrinterNames(), std::vector<std::wstring>{L"Keep"});
}

TEST_F(ServiceCliTest, UpgradePortsMovesLegacyPortsOnly) {
  ASSERT_EQ(sp::AddMonitor(L"Kestrune 4"), 0u);
  ASSERT_EQ(sp::AddPortEx(L"Old", L"Kestrune 4"), 0u);
  sp::PrinterInfo2 info;
  info.printer_name = L"Legacy";
  info.port_name = L"Old,FILE:";
  info.driver_name = L"Generic Raw Passthrough";
  info.print_processor = sp::kPrintProcessor;
  sp::PrinterHandle handle = nullptr;
  ASSERT_EQ(sp::AddPrinter(info, &handle), 0u);
  sp::ClosePrinter(handle);
  WriteFileBytes(env_.root().File("ports.txt"), "Old\n");

  auto [code, output] = env_.RunProgram({"/UpgradePorts"});
  ASSERT_EQ(code, 0) << output << env_.LogText();
  std::vector<sp::PrinterInfo2> printers;
  ASSERT_EQ(sp::EnumPrinters(&printers), 0u);
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(printers[0].port_name, L"\\\\.\\pipe\\com.kestrune.port\\Old,FILE:");
  EXPECT_FALSE(std::filesystem::exists(env_.root().File("ports.txt")));
  // A second run finds nothing left to convert.
  std::tie(code, output) = env_.RunProgram({"/UpgradePorts"});
  EXPECT_EQ(code, 0) << output;
  EXPECT_EQ(PipePorts(), std::vector<std::wstring>{L"\\\\.\\pipe\\com.kestrune.port\\Old"});
}

// A test that ends, passed or failed, leaves no process of its root and no
// root behind: here the service it installed and never stopped (which
// would start ktspoold again, making the root again) and the ktspoold it
// started end with the root.
TEST(ServiceCliLeftovers, ARootTakesTheServiceAndTheSpoolerLeftInItWithIt) {
  std::string path;
  std::unique_ptr<platform::ProcessWatch> service;
  std::unique_ptr<platform::ProcessWatch> spooler;
  {
    ServiceRoot env;
    path = env.root().Path();
    ASSERT_EQ(env.RunProgram({"/Install"}).first, 0);
    ASSERT_TRUE(WaitFor([&] { return (spooler = sp::WatchDespooler()) != nullptr; }, 20s))
        << env.LogText();
    service = platform::ProcessWatch::Open(svc::ServiceProcessId(L"Kestrune"));
    ASSERT_NE(service, nullptr);
  }
  EXPECT_TRUE(service->TryClaim()) << "the service still runs";
  EXPECT_TRUE(spooler->TryClaim()) << "ktspoold still runs";
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace kttest
