// Who may do what under a state root, tried as real accounts against the real
// service: an administrator who is not root (a member of the administrators'
// group) administers everything, an ordinary account reads nothing.
//
// The root is made the way a machine's is: by root, whose umask here is 022
// (the test process's own work, then the service installed and started with
// kt3service), so a mode that the umask decided would show. Code that must
// run as an account runs in a child that has become it; it reports a failed
// step by its exit code and says which on standard error.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/actions/runas.h"
#include "common/actions/writefileout.h"
#include "common/exception.h"
#include "common/printers/printers.h"
#include "common/settings.h"
#include "manager/transactions/printer_transactions.h"
#include "manager/seams/service_control_adapter.h"
#include "manager/app/startup_checks.h"
#include "platform/root.h"
#include "platform/service_control.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"
#include "tests/manager/support/fakes.h"
#include "tests/support/local_account.h"
#include "tests/support/temp_root.h"
#include "tests/support/wait.h"

namespace kttest {
namespace {

namespace fs = std::filesystem;
namespace svc = platform::svc;

constexpr const wchar_t* kService = L"Kestrune";

svc::ServiceStatus ServiceStatus() {
  svc::ServiceStatus status;
  (void)svc::QueryServiceStatus(kService, &status);
  return status;
}

// A root made by root with umask 022, the service installed and running in
// it, an administrators' group of the test's own with one member, and an
// ordinary account.
class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = AccountsSkipReason(); !why.empty()) GTEST_SKIP() << why;
    group_ = std::make_unique<LocalGroup>("ktadmins");
    if (!group_->made()) GTEST_SKIP() << "groupadd could not create a local group";
    LocalAccount::Options member;
    member.groups = {group_->name()};
    admin_ = std::make_unique<LocalAccount>("ktadm", member);
    ordinary_ = std::make_unique<LocalAccount>("ktord");
    if (!admin_->made() || !ordinary_->made()) {
      GTEST_SKIP() << "useradd could not create local accounts";
    }
    // The temporary folder is private; a machine's root sits in a folder
    // every account passes through.
    ASSERT_EQ(chmod(holder_.Path().c_str(), 0711), 0);
    root_path_ = holder_.File("root");
    root_setting_ = std::make_unique<ScopedEnvironment>("KESTRUNE_ROOT", root_path_);
    group_setting_ = std::make_unique<ScopedEnvironment>("KESTRUNE_ADMIN_GROUP", group_->name());
    // Never the machine's systemd: the unit goes to the holder's folder.
    systemctl_setting_ = std::make_unique<ScopedEnvironment>("KESTRUNE_SYSTEMCTL", "");
    file_mask_ = std::make_unique<ScopedFileMask>(022);

    int code = -1;
    const std::string out = admin_->Run({"ktprint"}, &code);
    if (code != 2) GTEST_SKIP() << "the accounts cannot run the build's programs: " << out;

    // What the service's own work would make, made here with umask 022.
    platform::InitializeRoot();
    output_ = holder_.File("out");
    ASSERT_TRUE(fs::create_directory(output_));
    WriteConfigurationWithPassword();
    Install();
  }

  void TearDown() override {
    if (!installed_) return;
    RunService({"/Uninstall"});
    svc::ServiceStatus status;
    (void)svc::ControlService(kService, svc::SERVICE_CONTROL_STOP, &status);
    WaitFor([] { return svc::ServiceProcessId(kService) == 0; });
    if (const int left = svc::ServiceProcessId(kService); left > 0) kill(left, SIGKILL);
  }

  // One printer whose Run As holds a password, sealed by root.
  void WriteConfigurationWithPassword() {
    auto run_as = std::make_shared<RunAs>();
    run_as->SetAccount(L"clerk");
    run_as->SetPassword(L"clerk secret");
    auto port = std::make_shared<Port>();
    port->SetName(L"Ledger");
    port->actions().children().Add(run_as);
    Settings settings;
    settings.ports().ports().push_back(port);
    settings.Save(Settings::GetConfigFilePath());
  }

  int RunService(const std::vector<std::string>& args) {
    std::string command = BinDir() + "/kt3service";
    for (const std::string& arg : args) command += " '" + arg + "'";
    return std::system((command + " >/dev/null 2>&1").c_str());
  }

  void Install() {
    ASSERT_EQ(RunService({"/Install"}), 0);
    installed_ = true;
    ASSERT_TRUE(WaitFor([] { return ServiceStatus().current_state == svc::SERVICE_RUNNING; }))
        << ReadFileBytes(root_path_ + "/ktlog.txt");
  }

  std::string ConfigPath() const { return root_path_ + "/config.xml"; }

  // Every path under the root, folders included.
  std::vector<std::string> EverythingUnderTheRoot() const {
    std::vector<std::string> paths{root_path_};
    for (const auto& entry : fs::recursive_directory_iterator(root_path_)) {
      paths.push_back(entry.path().string());
    }
    return paths;
  }

  TempRoot holder_;
  std::unique_ptr<LocalGroup> group_;
  std::unique_ptr<LocalAccount> admin_;
  std::unique_ptr<LocalAccount> ordinary_;
  std::string root_path_;
  std::string output_;
  std::unique_ptr<ScopedEnvironment> root_setting_;
  std::unique_ptr<ScopedEnvironment> group_setting_;
  std::unique_ptr<ScopedEnvironment> systemctl_setting_;
  std::unique_ptr<ScopedFileMask> file_mask_;
  bool installed_ = false;
};

// How many of the paths the calling account can open, each one it can named
// on standard error. A folder counts when it can be listed; a socket is
// never opened (it is connected to, not read).
int CountOpenable(const std::vector<std::string>& paths) {
  int count = 0;
  for (const std::string& path : paths) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) continue;
    bool opened = false;
    if (S_ISDIR(st.st_mode)) {
      DIR* folder = opendir(path.c_str());
      opened = folder != nullptr;
      if (folder != nullptr) closedir(folder);
    } else {
      const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      opened = fd >= 0;
      if (fd >= 0) close(fd);
    }
    if (opened) {
      std::fprintf(stderr, "readable: %s\n", path.c_str());
      ++count;
    }
  }
  return count;
}

// The text of a file with the Password elements' contents left out.
std::string WithoutPasswords(std::string text) {
  for (std::size_t at = text.find("<Password>"); at != std::string::npos;
       at = text.find("<Password>", at + 1)) {
    const std::size_t from = at + 10;
    text.erase(from, text.find("</Password>", from) - from);
  }
  return text;
}

TEST_F(AccountsTest, AnAdministratorWhoIsNotRootAdministersEverything) {
  // The spooler's printers and ports, with ktprint.
  const std::string port = holder_.File("ledger.prn");
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"ktprint", "add-port", port},
           {"ktprint", "add-printer", "Ledger Copy", port, "Generic Raw Passthrough"}}) {
    int code = -1;
    const std::string out = admin_->Run(command, &code);
    EXPECT_EQ(code, 0) << command[1] << ": " << out;
  }
  int code = -1;
  std::string out = admin_->Run({"ktprint", "printers"}, &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("Ledger Copy"), std::string::npos) << out;
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"ktprint", "delete-printer", "Ledger Copy"}, {"ktprint", "delete-port", port}}) {
    out = admin_->Run(command, &code);
    EXPECT_EQ(code, 0) << command[1] << ": " << out;
  }
  out = admin_->Run({"ktprint", "ports"}, &code);
  EXPECT_EQ(out.find(port), std::string::npos) << out;

  // The configuration with its Run As password, loaded and saved again: the
  // password opens for the member and still opens for the service.
  const std::string before = ReadFileBytes(ConfigPath());
  EXPECT_EQ(admin_->RunFunction([] {
              try {
                Settings settings;
                settings.Load();
                auto* run_as = dynamic_cast<RunAs*>(
                    settings.ports().ports().at(0)->actions().children().children().at(0).get());
                if (run_as == nullptr || run_as->Password() != L"clerk secret") return 2;
                settings.SaveAndNotify();
              } catch (const Exception& e) {
                std::fprintf(stderr, "%s\n", platform::ToUtf8(e.Message()).c_str());
                return 3;
              }
              return 0;
            }),
            0);
  const std::string after = ReadFileBytes(ConfigPath());
  EXPECT_EQ(WithoutPasswords(after), WithoutPasswords(before));
  Settings reloaded;
  reloaded.Load();
  auto* run_as = dynamic_cast<RunAs*>(
      reloaded.ports().ports().at(0)->actions().children().children().at(0).get());
  ASSERT_NE(run_as, nullptr);
  EXPECT_EQ(run_as->Password(), L"clerk secret");

  // A key this member may not read (a root made before the key was the
  // group's) costs the passwords alone: the rest loads, the log names the
  // key's error, and a save keeps the sealed text as it was.
  const std::string key = root_path_ + "/machine.key";
  ASSERT_EQ(chmod(key.c_str(), 0600), 0);
  EXPECT_EQ(admin_->RunFunction([] {
              try {
                Settings settings;
                settings.Load();
                settings.Save(Settings::GetConfigFilePath());
              } catch (const Exception& e) {
                std::fprintf(stderr, "%s\n", platform::ToUtf8(e.Message()).c_str());
                return 2;
              }
              return 0;
            }),
            0);
  ASSERT_EQ(chmod(key.c_str(), 0640), 0);
  EXPECT_EQ(ReadFileBytes(ConfigPath()), after);
  const std::string log = ReadFileBytes(root_path_ + "/ktlog.txt");
  EXPECT_NE(log.find("[Error]The password of the Run As User action \"Run as clerk\" in "
                     "\"Ledger\" cannot be opened: code:5 Access is denied. (runas - 135)"),
            std::string::npos)
      << log;

  // The manager's start-up: an administrator, who sees the service running
  // and is asked nothing; then its create transaction.
  const std::wstring job_output = platform::FromUtf8(output_) + L"/?DN?.prn";
  EXPECT_EQ(admin_->RunFunction([&] {
              FakeSeams seams;
              manager::ServiceControlAdapter real_service;
              manager::Seams with_real_service = manager::CurrentSeams();
              with_real_service.service_control = &real_service;
              const manager::ScopedSeams scope(with_real_service);
              if (!manager::IsAdministrator()) return 2;
              try {
                if (real_service.Query(kService) != manager::ServiceState::kRunning) return 3;
                manager::CheckService(nullptr);
                if (!seams.prompts.messages.empty()) return 4;
                NewPrinter printer;
                printer.name = L"Accounts";
                printer.driver = L"Generic Raw Passthrough";
                auto write = std::make_shared<WriteFileOut>();
                write->SetPath(job_output);
                printer.actions.Add(write);
                if (!CreateVirtualPrinter(printer, nullptr, nullptr)) {
                  for (const std::wstring& text : seams.prompts.MessageTexts()) {
                    std::fprintf(stderr, "%s\n", platform::ToUtf8(text).c_str());
                  }
                  return 5;
                }
              } catch (const Exception& e) {
                std::fprintf(stderr, "%s\n", platform::ToUtf8(e.Message()).c_str());
                return 6;
              }
              return 0;
            }),
            0);

  // The printer it made takes a job from the member.
  const std::string document = holder_.File("document.txt");
  WriteFileBytes(document, "printed by an administrator\n");
  ASSERT_EQ(chmod(document.c_str(), 0644), 0);
  out = admin_->Run({"ktprint", "print", "--document", "made by the manager", "Accounts", document},
                    &code);
  ASSERT_EQ(code, 0) << out;
  const std::string printed = output_ + "/made by the manager.prn";
  EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(printed) == "printed by an administrator\n"; }))
      << ReadFileBytes(root_path_ + "/ktlog.txt");
}

TEST_F(AccountsTest, AnOrdinaryAccountReadsNothingUnderTheRoot) {
  // It passes through the root and run/ to the spooler's socket (served
  // once the despooler the service started is up) and lists the printers.
  std::string out;
  EXPECT_TRUE(WaitFor([&] {
    int code = -1;
    out = ordinary_->Run({"ktprint", "printers"}, &code);
    return code == 0;
  })) << out;

  const std::vector<std::string> paths = EverythingUnderTheRoot();
  for (const char* file : {"registry.db", "registry.db-wal", "spooler.db", "spooler.db-wal",
                           "config.xml", "ktlog.txt", "machine.key", "run/service.kestrune.status",
                           "run/service.kestrune.pid", "run/spooler.lock"}) {
    EXPECT_NE(std::find(paths.begin(), paths.end(), root_path_ + "/" + file), paths.end())
        << file;
  }
  // Each path it could open, on standard error; their count as exit code.
  EXPECT_EQ(ordinary_->RunFunction([&] { return CountOpenable(paths); }), 0);
}

// Printed documents are the administrators' to read: a job an ordinary
// account prints to the manager's default Write File folder, as a copy and
// (the last action) moved there, cannot be read by an ordinary account, and
// can by a member of the administrators' group, who opens the file the live
// log links to. Nor can an ordinary account read the spooler's store, which
// holds every account's document names, in any of its files.
TEST_F(AccountsTest, PrintedDocumentsAreForTheAdministratorsAlone) {
  // The manager's default Write File path for a text driver, as its editor
  // fills it in; one more action copies the job beside it first.
  const std::wstring archive = platform::FromUtf8(root_path_ + "/archive");
  {
    FakeSeams seams;
    NewPrinter printer;
    printer.name = L"Archive";
    printer.driver = L"Generic / Text Only";
    for (const std::wstring& path : {archive + L"/?SN?-copy.txt", archive + L"/?SN?.txt"}) {
      auto write = std::make_shared<WriteFileOut>();
      write->SetPath(path);
      printer.actions.Add(write);
    }
    ASSERT_TRUE(CreateVirtualPrinter(printer, nullptr, nullptr));
  }
  const std::string document = holder_.File("letter.txt");
  WriteFileBytes(document, "a private letter\n");
  ASSERT_EQ(chmod(document.c_str(), 0644), 0);
  std::string out;
  ASSERT_TRUE(WaitFor([&] {
    int code = -1;
    out = ordinary_->Run({"ktprint", "print", "--document", "letter", "Archive", document}, &code);
    return code == 0;
  })) << out;
  const std::string moved = root_path_ + "/archive/1.txt";
  const std::string copied = root_path_ + "/archive/1-copy.txt";
  ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(moved) == "a private letter\n"; }))
      << ReadFileBytes(root_path_ + "/ktlog.txt");
  EXPECT_NE(ReadFileBytes(root_path_ + "/ktlog.txt").find("Writing to file://" + moved),
            std::string::npos);

  // The folder and the outputs: the service's and the administrators'.
  struct stat st {};
  ASSERT_EQ(stat((root_path_ + "/archive").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02770u);
  EXPECT_EQ(st.st_gid, group_->gid());
  for (const std::string& output : {moved, copied}) {
    ASSERT_EQ(stat(output.c_str(), &st), 0) << output;
    EXPECT_EQ(st.st_mode & 07777, 0660u) << output;
    EXPECT_EQ(st.st_gid, group_->gid()) << output;
  }

  // What each could open, on standard error; their count as exit code.
  const std::vector<std::string> store = {root_path_ + "/spooler.db",
                                          root_path_ + "/spooler.db-wal",
                                          root_path_ + "/spooler.db-shm"};
  for (const std::string& file : store) ASSERT_TRUE(fs::exists(file)) << file;
  std::vector<std::string> everything = {moved, copied};
  everything.insert(everything.end(), store.begin(), store.end());
  EXPECT_EQ(ordinary_->RunFunction([&] { return CountOpenable(everything); }), 0);
  EXPECT_EQ(admin_->RunFunction([&] { return CountOpenable({moved, copied}); }), 2);
}

// Starting, stopping and uninstalling are root's. A member of the
// administrators' group, who administers everything else, is refused each
// with one line that says so and exit code 1, before anything is done: the
// running service, every printer and every pipe port stay. The manager's
// start, asked for by the member, is refused with the command root runs,
// and the service stays stopped. Root stops and starts it with the same
// commands.
TEST_F(AccountsTest, OnlyRootStartsStopsAndUninstalls) {
  namespace sp = platform::spooler;
  {
    FakeSeams seams;
    for (const wchar_t* name : {L"Ledger A", L"Ledger B"}) {
      NewPrinter printer;
      printer.name = name;
      printer.driver = L"Generic Raw Passthrough";
      ASSERT_TRUE(CreateVirtualPrinter(printer, nullptr, nullptr));
    }
  }
  // A pipe port that a printer deleted earlier left behind.
  ASSERT_EQ(sp::AddPortEx(std::wstring(kPipePortPrefix) + L"Left", sp::kLocalPortMonitor), 0u);
  const auto printers_and_ports = [] {
    std::vector<sp::PrinterInfo2> printers;
    std::vector<sp::PortInfo2> ports;
    EXPECT_EQ(sp::EnumPrinters(&printers), 0u);
    EXPECT_EQ(sp::EnumPorts(&ports), 0u);
    std::vector<std::wstring> names;
    for (const auto& printer : printers) names.push_back(printer.printer_name);
    for (const auto& port : ports) names.push_back(port.port_name);
    return names;
  };
  const std::vector<std::wstring> before = printers_and_ports();
  ASSERT_EQ(std::count_if(before.begin(), before.end(),
                          [](const std::wstring& name) {
                            return name.starts_with(kPipePortPrefix) || name.starts_with(L"Ledger");
                          }),
            5);
  const int service = svc::ServiceProcessId(kService);
  ASSERT_GT(service, 0);

  const std::string refused = "ktservicectl: only root starts and stops the Kestrune service; "
                              "as root, run: ";
  const struct {
    std::vector<std::string> command;
    std::string said;
  } cases[] = {
      {{"ktservicectl", "stop", "Kestrune"}, refused + svc::ManualStopCommand(kService) + "\n"},
      {{"ktservicectl", "start", "Kestrune"}, refused + svc::ManualStartCommand(kService) + "\n"},
      {{"kt3service", "/Uninstall"},
       "[Error]Only root can uninstall Kestrune: it stops the service and the spooler ktspoold, "
       "which run as root. Nothing was removed; run kt3service /Uninstall as root.\n"},
      {{"kt3service", "/Install"},
       "[Error]Only root can install Kestrune: the service runs as root. Nothing was installed; "
       "run kt3service /Install as root.\n"},
  };
  for (const auto& [command, said] : cases) {
    SCOPED_TRACE(command.back());
    int code = -1;
    const std::string out = admin_->Run(command, &code);
    EXPECT_EQ(code, 1) << out;
    // One line: the log's date and build number before the error.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    EXPECT_EQ(out.size() - out.find(said), said.size()) << out;
    EXPECT_EQ(svc::ServiceProcessId(kService), service);
    EXPECT_EQ(ServiceStatus().current_state, svc::SERVICE_RUNNING);
    EXPECT_EQ(printers_and_ports(), before);
  }

  const auto run_as_root = [](const std::string& verb) {
    return std::system((BinDir() + "/ktservicectl " + verb + " Kestrune").c_str());
  };
  ASSERT_EQ(run_as_root("stop"), 0);
  EXPECT_EQ(ServiceStatus().current_state, svc::SERVICE_STOPPED);
  const std::wstring manager_refusal =
      L"The Kestrune service runs as root, so only root starts and stops it. Run this command "
      L"as root, then start the manager again:\nsudo env " +
      platform::FromUtf8(svc::ManualStartCommand(kService));
  EXPECT_EQ(admin_->RunFunction([&] {
              FakeSeams seams;
              seams.prompts.QueueAnswer(manager::Answer::kYes);
              manager::ServiceControlAdapter real_service;
              manager::Seams with_real_service = manager::CurrentSeams();
              with_real_service.service_control = &real_service;
              const manager::ScopedSeams scope(with_real_service);
              try {
                manager::CheckService(nullptr);
                return 2;
              } catch (const Exception& e) {
                if (e.Message() != manager_refusal) {
                  std::fprintf(stderr, "%s\n", platform::ToUtf8(e.Message()).c_str());
                  return 3;
                }
              }
              return seams.prompts.MessageTexts() ==
                             std::vector<std::wstring>{manager::kStartQuestionText}
                         ? 0
                         : 4;
            }),
            0);
  int code = -1;
  const std::string out = admin_->Run({"ktservicectl", "start", "Kestrune"}, &code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_EQ(svc::ServiceProcessId(kService), 0);
  EXPECT_EQ(ServiceStatus().current_state, svc::SERVICE_STOPPED);

  ASSERT_EQ(run_as_root("start"), 0);
  EXPECT_EQ(ServiceStatus().current_state, svc::SERVICE_RUNNING);
}

// ktspoold killed: the service starts it again, so an ordinary account, which
// cannot start it, prints again with no administrator acting.
TEST_F(AccountsTest, AnOrdinaryAccountPrintsAgainAfterKtspooldWasKilled) {
  const auto lists_printers = [&] {
    int code = -1;
    ordinary_->Run({"ktprint", "printers"}, &code);
    return code == 0;
  };
  const auto spooler = [&] {
    return static_cast<pid_t>(std::atoi(ReadFileBytes(root_path_ + "/run/spooler.lock").c_str()));
  };
  ASSERT_TRUE(WaitFor(lists_printers));
  const pid_t killed = spooler();
  ASSERT_GT(killed, 0);
  ASSERT_EQ(kill(killed, SIGKILL), 0);
  EXPECT_TRUE(WaitFor([&] { return spooler() != killed && lists_printers(); }))
      << ReadFileBytes(root_path_ + "/ktlog.txt");
}

}  // namespace
}  // namespace kttest
