// The software as `cmake --install` lays it out in a prefix: every program
// with its companions in <prefix>/lib/kestrune, the administrators' commands
// in <prefix>/bin, and the installed service, installed from there, taking a
// job printed with the installed ktprint.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "platform/process_watch.h"
#include "platform/service_control.h"
#include "platform/spooler/despooler.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"
#include "tests/service/service_harness.h"
#include "tests/support/wait.h"

namespace kttest {
namespace {

namespace fs = std::filesystem;
namespace sp = platform::spooler;
namespace svc = platform::svc;
using namespace std::chrono_literals;

// A fresh folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrune-prefix-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create a prefix";
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Runs a program to its end; its exit code, with its output in *output.
int RunToEnd(const std::string& program, const std::vector<std::string>& args, std::string* output) {
  platform::StartOptions options;
  options.capture_stdout = options.capture_stderr = true;
  auto process = platform::Process::Start(program, args, options);
  if (process == nullptr) return -1;
  while (process->WaitForExitOrOutput(300'000, output) ==
         platform::Process::WaitResult::kOutput) {
  }
  return process->HasExited() ? process->ExitCode() : -1;
}

bool WaitForState(std::uint32_t state) {
  for (int i = 0; i < 2000; ++i) {
    svc::ServiceStatus status;
    if (svc::QueryServiceStatus(L"Kestrune", &status) == 0 && status.current_state == state) {
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The manager's desktop entry starts the installed console, with the
// product's icon in the icon theme; the desktop's own checker accepts it
// where it is installed.
void ExpectTheManagerInTheDesktopsMenu(const std::string& prefix) {
  if (!fs::exists(prefix + "/bin/console")) return;  // a build without the manager
  const std::string entry_path = prefix + "/share/applications/kestrune-manager.desktop";
  const std::string entry = ReadFileBytes(entry_path);
  for (const std::string& line :
       {std::string("[Desktop Entry]\nType=Application\nName=Kestrune Manager\n"),
        "\nExec=\"" + prefix + "/bin/console\"\n", std::string("\nIcon=kestrune\n")}) {
    EXPECT_NE(entry.find(line), std::string::npos) << line << entry;
  }
  EXPECT_EQ(ReadFileBytes(prefix + "/share/icons/hicolor/32x32/apps/kestrune.png"),
            ReadFileBytes(std::string(KT_SOURCE_DIR) + "/icons/product.png"));
  const char* validator = "/usr/bin/desktop-file-validate";
  if (access(validator, X_OK) == 0) {
    std::string output;
    EXPECT_EQ(RunToEnd(validator, {entry_path}, &output), 0) << output;
  }
}

// The build's install_manifest.txt lists what the install left in the
// prefix, every file and link, so that removing what it lists removes the
// install and leaves no command or menu entry that starts nothing.
void ExpectTheManifestListsEveryInstalledFile(const std::string& prefix) {
  std::set<std::string> listed;
  std::istringstream manifest(ReadFileBytes(std::string(KT_BINARY_DIR) + "/install_manifest.txt"));
  for (std::string line; std::getline(manifest, line);) {
    if (!line.empty()) listed.insert(line);
  }
  std::set<std::string> installed;
  for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
    if (!fs::is_directory(entry.symlink_status())) installed.insert(entry.path().string());
  }
  EXPECT_EQ(listed, installed);
  for (const char* command : {"/bin/kt3service", "/bin/ktprint"}) {
    EXPECT_EQ(listed.count(prefix + command), 1u) << command;
  }
}

// The README's list of what is built names every file installed beside the
// programs.
void ExpectTheReadmeNamesEveryInstalledFile(const std::string& lib) {
  const std::string readme = ReadFileBytes(std::string(KT_SOURCE_DIR) + "/README.md");
  const std::size_t begin = readme.find("\n## What is built\n");
  ASSERT_NE(begin, std::string::npos);
  const std::string built = readme.substr(begin, readme.find("\n## ", begin + 1) - begin);
  for (const auto& entry : fs::directory_iterator(lib)) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(built.find("`" + name + "`"), std::string::npos) << name;
  }
}

TEST(InstallTest, InstalledProgramsFindTheirCompanionsAndTheInstalledServiceTakesAJob) {
  TempFolder prefix;
  std::string output;
  ASSERT_EQ(RunToEnd(KT_CMAKE_COMMAND, {"--install", KT_BINARY_DIR, "--prefix", prefix.Path()}, &output),
            0)
      << output;
  const std::string lib = prefix.Path() + "/lib/kestrune";
  for (const char* name : {"kt3service", "ktservicectl", "ktprint", "ktspoold", "ktregister",
                           "distill", "libktjob.so", "libktvbscript.so", "libpdfdistiller.so",
                           "drivers.json"}) {
    EXPECT_TRUE(fs::is_regular_file(lib + "/" + name)) << name;
  }
  for (const char* command : {"kt3service", "ktprint"}) {
    EXPECT_EQ(fs::read_symlink(prefix.Path() + "/bin/" + command).string(),
              std::string("../lib/kestrune/") + command);
  }
  ExpectTheManagerInTheDesktopsMenu(prefix.Path());
  ExpectTheManifestListsEveryInstalledFile(prefix.Path());
  ExpectTheReadmeNamesEveryInstalledFile(lib);

  ServiceRoot env(prefix.Path() + "/bin");
  env.AddVirtualPrinter("Installed");
  env.WriteConfig({{"Installed", WriteFileAction(env.Out("?DN?.prn"))}});
  auto [code, install_output] = env.RunProgram({"/Install"});
  ASSERT_EQ(code, 0) << install_output << env.LogText();

  // The service and its unit point into the prefix, not at the link.
  svc::ServiceConfig config;
  ASSERT_EQ(svc::QueryServiceConfig(L"Kestrune", &config), 0u);
  EXPECT_EQ(config.binary_path, L"\"" + platform::FromUtf8(lib) + L"/kt3service\"");
  const std::string unit = ReadFileBytes(env.root().File("systemd/kestrune.service"));
  EXPECT_NE(unit.find("\nExecStart=" + lib + "/ktservicectl start Kestrune\n"), std::string::npos)
      << unit;
  ASSERT_TRUE(WaitForState(svc::SERVICE_RUNNING)) << env.LogText();
  const int pid = svc::ServiceProcessId(L"Kestrune");
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe").string(),
            lib + "/kt3service");

  // Printed with the installed ktprint (whose despooler is the installed
  // ktspoold), written by the installed service.
  const std::string input = env.root().File("input.txt");
  WriteFileBytes(input, "a job for the installed service\n");
  ASSERT_TRUE(env.Print("Installed", input, "installed"));
  ASSERT_TRUE(env.WaitForFile(env.Out("installed.prn"), 32)) << env.LogText();
  EXPECT_EQ(ReadFileBytes(env.Out("installed.prn")), "a job for the installed service\n");

  // /Uninstall removes every virtual printer with its pipe port, and ends
  // the service and the ktspoold it started, which would otherwise go on
  // answering every account; the configuration stays, for a /Restore
  // after a new /Install.
  std::unique_ptr<platform::ProcessWatch> spooler;
  ASSERT_TRUE(WaitFor([&] { return (spooler = sp::WatchDespooler()) != nullptr; }, 20s));
  auto [uninstall_code, uninstall_output] = env.RunProgram({"/Uninstall"});
  ASSERT_EQ(uninstall_code, 0) << uninstall_output << env.LogText();
  EXPECT_EQ(svc::ServiceProcessId(L"Kestrune"), 0);
  EXPECT_EQ(svc::OpenService(L"Kestrune"), win::ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_TRUE(spooler->TryClaim()) << "ktspoold still runs";
  std::vector<sp::PrinterInfo2> printers;
  ASSERT_EQ(sp::EnumPrinters(&printers), 0u);
  EXPECT_TRUE(printers.empty());
  std::vector<sp::PortInfo2> ports;
  ASSERT_EQ(sp::EnumPorts(&ports), 0u);
  for (const auto& port : ports) EXPECT_FALSE(port.port_name.starts_with(L"\\\\.\\pipe\\"));
  EXPECT_NE(ReadFileBytes(env.root().File("config.xml")).find("<Label>Installed</Label>"),
            std::string::npos);
}

}  // namespace
}  // namespace kttest
