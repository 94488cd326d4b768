#include "platform/systemd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/root.h"
#include "platform/text.h"

namespace platform::systemd {
namespace {

constexpr const char* kDefaultUnitFolder = "/etc/systemd/system";
constexpr const char* kWantedBy = "multi-user.target";
// Units and their folders are read by everybody's systemctl, whatever the
// installer's umask.
constexpr mode_t kUnitFileMode = 0644;
constexpr mode_t kUnitFolderMode = 0755;
// A start waits for ktservicectl, which itself gives up after 30 s.
constexpr std::uint64_t kSystemctlTimeoutMs = 120'000;

bool IsPlain(unsigned char c) {
  return std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' ||
         c == ':' || c == ',' || c == '@' || c == '=';
}

bool AllPlain(const std::string& text) {
  for (unsigned char c : text) {
    if (!IsPlain(c)) return false;
  }
  return !text.empty();
}

// Escapes what systemd would expand in a unit's value: specifiers always,
// environment variables in command lines.
std::string EscapeForUnit(const std::string& text, bool in_command) {
  std::string out;
  for (char c : text) {
    if (c == '%') {
      out += "%%";
    } else if (c == '$' && in_command) {
      out += "$$";
    } else {
      out += c;
    }
  }
  return out;
}

// One word of a unit's command line or assignment, in double quotes where it
// holds anything but plain characters.
std::string UnitWord(const std::string& text, bool in_command) {
  if (AllPlain(text)) return text;
  std::string out = "\"";
  for (char c : EscapeForUnit(text, in_command)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string ShellWord(const std::string& text) {
  if (AllPlain(text)) return text;
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string EnvironmentLine() {
  return "Environment=" + UnitWord("KESTRUNE_ROOT=" + RootPath(), false);
}

// The administrators' group, when it is set rather than left at its
// default: a service started by systemd, or by hand with the command below,
// must give its files to the same group as the one that was installed.
std::string AdministratorsGroupSetting() {
  const char* group = std::getenv("KESTRUNE_ADMIN_GROUP");
  if (group == nullptr || *group == '\0') return std::string();
  return std::string("KESTRUNE_ADMIN_GROUP=") + group;
}

std::string ControlCommand(const std::string& folder, const char* verb,
                           const std::wstring& service_name) {
  return UnitWord(folder + "/ktservicectl", true) + " " + verb + " " +
         UnitWord(ToUtf8(service_name), true);
}

// Runs systemctl with the arguments; ERROR_SUCCESS when it succeeded. A
// refusal by systemd's access check is ERROR_ACCESS_DENIED, any other failure
// `failure`. *output receives what it printed.
win::DWORD RunSystemctl(const std::vector<std::string>& args, win::DWORD failure,
                        std::string* output = nullptr) {
  const std::string program = Systemctl();
  if (program.empty()) return FailWith(win::ERROR_NOT_SUPPORTED);
  std::vector<std::string> argv{"--no-ask-password"};
  argv.insert(argv.end(), args.begin(), args.end());
  StartOptions options;
  options.capture_stdout = true;
  options.capture_stderr = true;
  auto process = Process::Start(program, argv, options);
  if (process == nullptr) return GetLastError();
  std::string text;
  Process::WaitResult result;
  do {
    result = process->WaitForExitOrOutput(kSystemctlTimeoutMs, &text);
  } while (result == Process::WaitResult::kOutput);
  if (output != nullptr) *output = text;
  if (result != Process::WaitResult::kExited) return FailWith(failure);
  if (process->ExitCode() == 0) return win::ERROR_SUCCESS;
  if (text.find("Access denied") != std::string::npos ||
      text.find("authentication required") != std::string::npos) {
    return FailWith(win::ERROR_ACCESS_DENIED);
  }
  return FailWith(failure);
}

// Makes one folder of the unit's path; true when it is there.
bool MakeUnitFolder(const std::string& path) {
  if (mkdir(path.c_str(), kUnitFolderMode) != 0) return errno == EEXIST;
  chmod(path.c_str(), kUnitFolderMode);  // mkdir's mode is reduced by the umask
  return true;
}

win::DWORD CreateFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!IsFolder(part) && !MakeUnitFolder(part)) return SetLastErrorFromErrno(errno);
    if (slash == std::string::npos) return win::ERROR_SUCCESS;
  }
}

}  // namespace

std::string UnitFolder() {
  const char* folder = std::getenv("KESTRUNE_SYSTEMD_UNIT_DIR");
  return folder != nullptr && *folder != '\0' ? folder : kDefaultUnitFolder;
}

std::string UnitName(const std::wstring& service_name) {
  std::string name;
  for (unsigned char c : ToUtf8(service_name)) {
    if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == ':') {
      name += static_cast<char>(std::tolower(c));
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      name += hex;
    }
  }
  return name + ".service";
}

std::string UnitPath(const std::wstring& service_name) {
  return UnitFolder() + "/" + UnitName(service_name);
}

std::string WantsLinkPath(const std::wstring& service_name) {
  return UnitFolder() + "/" + kWantedBy + ".wants/" + UnitName(service_name);
}

std::string Systemctl() {
  if (const char* program = std::getenv("KESTRUNE_SYSTEMCTL")) return program;
  if (UnitFolder() != kDefaultUnitFolder || !IsFolder("/run/systemd/system")) return {};
  for (const char* candidate : {"/usr/bin/systemctl", "/bin/systemctl"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

std::string UnitText(const UnitSpec& spec) {
  const std::string group = AdministratorsGroupSetting();
  const std::string group_line =
      group.empty() ? std::string() : "Environment=" + UnitWord(group, false) + "\n";
  std::ostringstream unit;
  unit << "# Written by the service's installation; removed when it is uninstalled.\n"
       << "[Unit]\n"
       << "Description=" << EscapeForUnit(ToUtf8(spec.description), false) << "\n"
       << "After=network.target\n"
       << "\n"
       << "[Service]\n"
       << "Type=forking\n"
       << "PIDFile=" << EscapeForUnit(spec.pid_file, false) << "\n"
       << EnvironmentLine() << "\n"
       << group_line
       // The mask every program of the system sets at its start, already
       // for the start command.
       << "UMask=0007\n"
       << "ExecStart=" << ControlCommand(spec.program_folder, "start", spec.service_name) << "\n"
       << "ExecStop=" << ControlCommand(spec.program_folder, "stop", spec.service_name) << "\n"
       << "Restart=on-abnormal\n"
       << "KillMode=process\n"
       << "\n"
       << "[Install]\n"
       << "WantedBy=" << kWantedBy << "\n";
  return unit.str();
}

bool UnitInstalled(const std::wstring& service_name) {
  std::ifstream unit(UnitPath(service_name));
  const std::string expected = EnvironmentLine();
  for (std::string line; std::getline(unit, line);) {
    if (line == expected) return true;
  }
  return false;
}

win::DWORD InstallUnit(const UnitSpec& spec) {
  const std::wstring& name = spec.service_name;
  if (win::DWORD error = CreateFolders(UnitFolder()); error != win::ERROR_SUCCESS) return error;
  if (win::DWORD error = ReplaceFileContents(UnitPath(name), UnitText(spec), kUnitFileMode);
      error != win::ERROR_SUCCESS) {
    return error;
  }
  if (Runs()) return RunSystemctl({"enable", UnitName(name)}, win::ERROR_GEN_FAILURE);
  const std::string link = WantsLinkPath(name);
  if (win::DWORD error = CreateFolders(link.substr(0, link.rfind('/')));
      error != win::ERROR_SUCCESS) {
    return error;
  }
  unlink(link.c_str());
  if (symlink(UnitPath(name).c_str(), link.c_str()) != 0) return SetLastErrorFromErrno(errno);
  return win::ERROR_SUCCESS;
}

win::DWORD RemoveUnit(const std::wstring& service_name) {
  const std::string unit = UnitPath(service_name);
  const std::string link = WantsLinkPath(service_name);
  struct stat info;
  if (lstat(unit.c_str(), &info) != 0 && lstat(link.c_str(), &info) != 0) {
    return win::ERROR_SUCCESS;
  }
  const bool runs = Runs();
  if (runs) {
    win::DWORD error = RunSystemctl({"disable", UnitName(service_name)}, win::ERROR_GEN_FAILURE);
    if (error != win::ERROR_SUCCESS) return error;
  }
  for (const std::string& path : {link, unit}) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return SetLastErrorFromErrno(errno);
  }
  // Forgets the removed file; the unit stays loaded only while it runs.
  if (runs) return RunSystemctl({"daemon-reload"}, win::ERROR_GEN_FAILURE);
  return win::ERROR_SUCCESS;
}

win::DWORD Start(const std::wstring& service_name) {
  return RunSystemctl({"start", UnitName(service_name)}, win::ERROR_SERVICE_REQUEST_TIMEOUT);
}

win::DWORD Stop(const std::wstring& service_name) {
  return RunSystemctl({"stop", "--no-block", UnitName(service_name)}, win::ERROR_GEN_FAILURE);
}

std::string ActiveState(const std::wstring& service_name) {
  std::string state;
  // Its exit code tells "active" or not; the text tells the rest.
  RunSystemctl({"is-active", UnitName(service_name)}, win::ERROR_GEN_FAILURE, &state);
  if (!state.empty() && state.back() == '\n') state.pop_back();
  return state;
}

bool IsActive(const std::wstring& service_name) {
  const std::string state = ActiveState(service_name);
  return state == "active" || state == "activating" || state == "deactivating" ||
         state == "reloading";
}

bool MachineStopping() {
  if (!Runs()) return false;
  std::string state;
  RunSystemctl({"is-system-running"}, win::ERROR_GEN_FAILURE, &state);
  return state.starts_with("stopping");
}

std::string ManualCommand(const std::string& program_folder, const char* verb,
                          const std::wstring& service_name) {
  const std::string group = AdministratorsGroupSetting();
  return "KESTRUNE_ROOT=" + ShellWord(RootPath()) + " " +
         (group.empty() ? std::string() : ShellWord(group) + " ") +
         ShellWord(program_folder + "/ktservicectl") + " " + verb + " " +
         ShellWord(ToUtf8(service_name));
}

}  // namespace platform::systemd
