#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/error.h"
#include "platform/file.h"

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The child's descriptors 0 to 2 are set with dup2; a pipe end that landed on
// one of those numbers (the service runs with a closed standard handle) would
// be overwritten before it is used, so such ends move above 2.
int AboveStandardHandles(int fd) {
  if (fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

bool MakePipe(FileHandle& read_end, FileHandle& write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end = FileHandle(AboveStandardHandles(fds[0]));
  write_end = FileHandle(AboveStandardHandles(fds[1]));
  return read_end.valid() && write_end.valid();
}

// The identity the child must take on before exec. A thread that impersonates
// an account runs with effective ids that differ from its real or saved ones
// (the saved ids keep the way back to the service's account).
struct Identity {
  bool drop = false;
  bool regain_root = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

bool ReadThreadIdentity(Identity& identity) {
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  // Raw calls: credentials are per thread, and only the calling thread's
  // count.
  if (syscall(SYS_getresuid, &ruid, &euid, &suid) != 0 ||
      syscall(SYS_getresgid, &rgid, &egid, &sgid) != 0) {
    return false;
  }
  identity.drop = !(ruid == euid && suid == euid && rgid == egid && sgid == egid);
  if (!identity.drop) return true;
  identity.uid = euid;
  identity.gid = egid;
  identity.regain_root = euid != 0 && (ruid == 0 || suid == 0);
  const long count = syscall(SYS_getgroups, 0, nullptr);
  if (count < 0) return false;
  identity.groups.resize(static_cast<std::size_t>(count));
  if (count > 0 && syscall(SYS_getgroups, count, identity.groups.data()) != count) return false;
  return true;
}

// Everything the child needs, prepared before fork: after fork only
// async-signal-safe calls are allowed.
struct ChildPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  int stdout_fd = -1;  // -1: keep the inherited one
  int stderr_fd = -1;
  bool new_process_group = false;
  const Identity* identity;
  int error_fd;
  const int* inherited = nullptr;
  std::size_t inherited_count = 0;
};

[[noreturn]] void FailChild(int error_fd, int error) {
  ssize_t ignored = write(error_fd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

bool DropIdentity(const Identity& identity) {
  if (!identity.drop) return true;
  if (identity.regain_root) syscall(SYS_setresuid, -1, 0, -1);
  return syscall(SYS_setgroups, identity.groups.size(), identity.groups.data()) == 0 &&
         syscall(SYS_setresgid, identity.gid, identity.gid, identity.gid) == 0 &&
         syscall(SYS_setresuid, identity.uid, identity.uid, identity.uid) == 0;
}

void ResetSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &action, nullptr);
}

// Marks every descriptor from 3 up close-on-exec. The error pipe is such a
// descriptor already and stays usable until exec.
void CloseOthersOnExec() {
  if (syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) == 0) return;
  const long limit = sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < (limit > 0 ? limit : 65536); ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void RunChild(const ChildPlan& plan) {
  if (plan.new_process_group && setpgid(0, 0) != 0) FailChild(plan.error_fd, errno);
  ResetSignals();
  if (plan.stdout_fd >= 0 && dup2(plan.stdout_fd, STDOUT_FILENO) < 0) FailChild(plan.error_fd, errno);
  if (plan.stderr_fd >= 0 && dup2(plan.stderr_fd, STDERR_FILENO) < 0) FailChild(plan.error_fd, errno);
  if (!DropIdentity(*plan.identity)) FailChild(plan.error_fd, EACCES);
  CloseOthersOnExec();
  for (std::size_t i = 0; i < plan.inherited_count; ++i) {
    if (fcntl(plan.inherited[i], F_SETFD, 0) != 0) FailChild(plan.error_fd, errno);
  }
  execve(plan.program, plan.argv, plan.envp);
  FailChild(plan.error_fd, errno);
}

// The caller's environment with the variables set over it, pointing into
// storage, which must outlive its use.
std::vector<char*> ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& set,
                                    std::vector<std::string>* storage) {
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (std::none_of(set.begin(), set.end(), [&](const auto& v) { return v.first == name; })) {
      storage->emplace_back(text);
    }
  }
  for (const auto& [name, value] : set) storage->push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : *storage) envp.push_back(entry.data());
  envp.push_back(nullptr);
  return envp;
}

int OpenPidFd(pid_t pid) {
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  return fd < 0 ? -1 : AboveStandardHandles(static_cast<int>(fd));
}

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

// Milliseconds left until the deadline, as poll takes them.
int PollSlice(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left, INT_MAX));
}

Clock::time_point DeadlineAfter(std::uint64_t timeout_ms) {
  // Far-off deadlines are cut to a century so the addition cannot overflow.
  constexpr std::uint64_t kCentury = 100ULL * 365 * 24 * 3600 * 1000;
  return Clock::now() + std::chrono::milliseconds(std::min(timeout_ms, kCentury));
}

// Collects a child that was left running; one short-lived thread per child.
void HandToReaper(pid_t pid) {
  try {
    std::thread([pid] {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the zombie stays until the service ends.
  }
}

}  // namespace

std::unique_ptr<Process> Process::Start(const std::string& program, const std::vector<std::string>& args,
                                        const StartOptions& options) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  Identity identity;
  if (!ReadThreadIdentity(identity)) {
    SetLastErrorFromErrno(errno);
    return nullptr;
  }
  if (options.keep_service_ids) identity.drop = false;
  for (const int fd : options.inherited) {
    if (fd <= 2) {
      SetLastError(win::ERROR_INVALID_HANDLE);
      return nullptr;
    }
  }

  FileHandle output_read, output_write, file;
  const bool capture = options.capture_stdout || options.capture_stderr;
  if (capture && !MakePipe(output_read, output_write)) {
    SetLastErrorFromErrno(errno);
    return nullptr;
  }
  if (!options.output_file.empty()) {
    file = FileHandle(
        open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file.valid()) {
      SetLastErrorFromErrno(errno);
      return nullptr;
    }
    file = FileHandle(AboveStandardHandles(file.Release()));
  }
  FileHandle error_read, error_write;
  if (!MakePipe(error_read, error_write)) {
    SetLastErrorFromErrno(errno);
    return nullptr;
  }

  std::vector<std::string> environment_storage;
  const std::vector<char*> envp = ChildEnvironment(options.environment, &environment_storage);

  ChildPlan plan;
  plan.program = program.c_str();
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.stdout_fd = options.capture_stdout ? output_write.get() : file.get();
  plan.stderr_fd = options.capture_stderr ? output_write.get() : file.get();
  plan.new_process_group = options.new_process_group;
  plan.identity = &identity;
  plan.error_fd = error_write.get();
  plan.inherited = options.inherited.data();
  plan.inherited_count = options.inherited.size();

  const pid_t pid = fork();
  if (pid < 0) {
    SetLastErrorFromErrno(errno);
    return nullptr;
  }
  if (pid == 0) RunChild(plan);

  // The parent keeps only the read ends, so end-of-file on them means every
  // writer is gone.
  output_write.Close();
  error_write.Close();
  file.Close();
  // The child makes its own group too, but the parent sets it as well, so a
  // SignalGroup that runs before the child gets there still reaches it.
  if (options.new_process_group) setpgid(pid, pid);

  int child_error = 0;
  ssize_t got;
  while ((got = read(error_read.get(), &child_error, sizeof child_error)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    SetLastErrorFromErrno(child_error);
    return nullptr;
  }

  if (output_read.get() >= 0) fcntl(output_read.get(), F_SETFL, O_NONBLOCK);
  return std::unique_ptr<Process>(new Process(pid, OpenPidFd(pid), output_read.Release(), options.new_process_group));
}

Process::Process(pid_t pid, int pidfd, int output_fd, bool own_group)
    : pid_(pid), pidfd_(pidfd), output_fd_(output_fd), own_group_(own_group) {}

Process::~Process() {
  if (!TryReap()) HandToReaper(pid_);
  if (pidfd_ >= 0) close(pidfd_);
  if (output_fd_ >= 0) close(output_fd_);
}

bool Process::TryReap() {
  if (reaped_) return true;
  int status;
  pid_t done;
  while ((done = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done < 0 && errno == ECHILD) {
    // Someone else collected it (a handler that waits for any child): it
    // has ended, with a status nobody can tell any more.
    reaped_ = true;
    exit_code_ = -1;
    return true;
  }
  if (done != pid_) return false;
  reaped_ = true;
  exit_code_ = DecodeStatus(status);
  return true;
}

bool Process::DrainOutput(std::string* output) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(output_fd_, buffer, sizeof buffer);
    if (got > 0) {
      if (output != nullptr) output->append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    close(output_fd_);  // end of file, or an error that ends the pipe alike
    output_fd_ = -1;
    return false;
  }
}

Process::WaitResult Process::WaitForExitOrOutput(std::uint64_t timeout_ms, std::string* output) {
  const Clock::time_point deadline = DeadlineAfter(timeout_ms);
  for (;;) {
    if (reaped_ || (pidfd_ < 0 && TryReap())) {
      if (output_fd_ >= 0) DrainOutput(output);
      return WaitResult::kExited;
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (pidfd_ >= 0) fds[count++] = {pidfd_, POLLIN, 0};
    const nfds_t pipe_index = count;
    if (output_fd_ >= 0) fds[count++] = {output_fd_, POLLIN, 0};
    int slice = PollSlice(deadline);
    // Without a process descriptor the end is found by looking now and then.
    if (pidfd_ < 0) slice = std::min(slice, 20);
    const int ready = poll(fds, count, slice);
    if (ready < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno(errno);
      return WaitResult::kFailed;
    }
    if (pidfd_ >= 0 && fds[0].revents != 0 && TryReap()) continue;
    if (output_fd_ >= 0 && fds[pipe_index].revents != 0) {
      const std::size_t before = output != nullptr ? output->size() : 0;
      DrainOutput(output);
      if (output != nullptr && output->size() > before) return WaitResult::kOutput;
      if (output == nullptr) return WaitResult::kOutput;
      continue;  // end of the pipe: only the process is left to wait for
    }
    if (ready == 0 && Clock::now() >= deadline) {
      if (TryReap()) continue;
      return WaitResult::kTimeout;
    }
  }
}

Process::WaitResult Process::WaitForExit(std::uint64_t timeout_ms) {
  const Clock::time_point deadline = DeadlineAfter(timeout_ms);
  for (;;) {
    std::uint64_t left = static_cast<std::uint64_t>(PollSlice(deadline));
    const WaitResult result = WaitForExitOrOutput(left, nullptr);
    if (result != WaitResult::kOutput) return result;
  }
}

bool Process::Signal(int sig) {
  if (TryReap()) return false;
  if (pidfd_ >= 0) return syscall(SYS_pidfd_send_signal, pidfd_, sig, nullptr, 0) == 0;
  return kill(pid_, sig) == 0;
}

bool Process::SignalGroup(int sig) {
  // The group keeps its id while its leader exists (even as a zombie), and
  // the leader stays unreaped until this call has been made.
  if (!own_group_ || reaped_) return false;
  return killpg(pid_, sig) == 0;
}

}  // namespace platform
