#include "tests/support/temp_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace kttest {
namespace {

using namespace std::chrono_literals;

constexpr int kRemoveAttempts = 50;
constexpr std::chrono::milliseconds kRemovePause = 20ms;
// How long a killed process may take to be gone.
constexpr int kEndWaitMs = 10000;

// The NUL-separated strings of a /proc file; empty when it cannot be read
// (the process ended, or is another account's). Read with read(2): a
// stream would throw when the process ends while it reads.
std::vector<std::string> ProcStrings(const std::string& path) {
  std::vector<std::string> strings;
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return strings;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(fd);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    strings.push_back(text.substr(start, end - start));
  }
  return strings;
}

// The state root a process works in; empty when it has none we can see.
std::string RootOf(const std::string& process) {
  const std::vector<std::string> args = ProcStrings(process + "/cmdline");
  if (args.size() == 2 && std::filesystem::path(args[0]).filename() == "ktspoold") return args[1];
  constexpr std::string_view kSetting = "KESTRUNE_ROOT=";
  for (const std::string& variable : ProcStrings(process + "/environ")) {
    if (variable.starts_with(kSetting)) return variable.substr(kSetting.size());
  }
  return {};
}

bool AtOrBelow(const std::string& path, const std::string& folder) {
  return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

}  // namespace

void EndProcessesOfRoots(const std::string& folder) {
  std::vector<int> ending;
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return;
  while (const dirent* entry = readdir(processes)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0 || pid == getpid()) continue;
    if (!AtOrBelow(RootOf("/proc/" + std::string(entry->d_name)), folder)) continue;
    // Signalled through a pidfd, so an id reused meanwhile is never hit.
    const int watch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (watch < 0) continue;
    if (syscall(SYS_pidfd_send_signal, watch, SIGKILL, nullptr, 0) == 0) {
      ending.push_back(watch);
    } else {
      close(watch);
    }
  }
  closedir(processes);
  for (const int watch : ending) {
    pollfd ended{watch, POLLIN, 0};
    if (poll(&ended, 1, kEndWaitMs) != 1) ADD_FAILURE() << "a process of " << folder << " did not end";
    close(watch);
  }
}

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    previous_ = old;
    had_previous_ = true;
  }
  setenv(name, value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (had_previous_) {
    setenv(name_, previous_.c_str(), 1);
  } else {
    unsetenv(name_);
  }
}

ScopedFileMask::ScopedFileMask(mode_t mask) : previous_(::umask(mask)) {}

ScopedFileMask::~ScopedFileMask() { ::umask(previous_); }

TempRoot::TempRoot() : TempRoot(std::string()) {}

TempRoot::TempRoot(const std::string& disk_size) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrune-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary root";
  }
  path_ = pattern;
  if (!disk_size.empty() && geteuid() == 0) {
    // The mode the folder had: tmpfs would make it open to all.
    const std::string options = "size=" + disk_size + ",mode=0700";
    on_small_disk_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  root_setting_ = std::make_unique<ScopedEnvironment>("KESTRUNE_ROOT", path_);
  unit_folder_setting_ =
      std::make_unique<ScopedEnvironment>("KESTRUNE_SYSTEMD_UNIT_DIR", File("systemd"));
}

TempRoot::~TempRoot() {
  unit_folder_setting_.reset();
  root_setting_.reset();
  if (path_.empty()) return;
  EndProcessesOfRoots(path_);
  if (on_small_disk_) umount2(path_.c_str(), MNT_DETACH);
  // A process that ended just now may still have had a file in the making.
  std::error_code error;
  for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
    error.clear();
    std::filesystem::remove_all(path_, error);
    if (!error) return;
    std::this_thread::sleep_for(kRemovePause);
  }
  ADD_FAILURE() << "the temporary root " << path_ << " cannot be removed: " << error.message();
}

std::string TempRoot::File(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

std::string BinDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

}  // namespace kttest
