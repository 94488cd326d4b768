#include "tests/support/local_account.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/support/temp_root.h"

namespace kttest {
namespace {

// The descriptors a child of a test looks at: far more than a test opens.
constexpr int kMostDescriptors = 4096;

// useradd, userdel, groupadd and chpasswd refuse while another process
// holds the account files' lock, and tests of other areas running in
// parallel may: try again for a while.
bool RunAdminCommand(const std::string& command) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) == 0) return true;
    usleep(100000);
  }
  return false;
}

std::string UniqueName(std::string_view prefix) {
  return std::string(prefix) + std::to_string(getpid());
}

std::string Join(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
  return joined;
}

}  // namespace

std::string AccountsSkipReason() {
  if (geteuid() != 0) return "needs root to create local accounts";
  if (access("/usr/sbin/useradd", X_OK) != 0) return "useradd is not installed";
  return "";
}

LocalGroup::LocalGroup(std::string_view prefix) : name_(UniqueName(prefix)) {
  if (!AccountsSkipReason().empty()) return;
  if (!RunAdminCommand("groupadd " + name_)) return;
  if (const struct group* entry = getgrnam(name_.c_str())) {
    gid_ = entry->gr_gid;
    made_ = true;
  }
}

LocalGroup::~LocalGroup() {
  if (made_) RunAdminCommand("groupdel " + name_);
}

LocalAccount::LocalAccount(std::string_view prefix) : LocalAccount(prefix, Options{}) {}

LocalAccount::LocalAccount(std::string_view prefix, Options options) : name_(UniqueName(prefix)) {
  if (!AccountsSkipReason().empty()) return;
  std::string add = "useradd --no-create-home --shell /usr/sbin/nologin";
  add += options.primary_group.empty() ? " --user-group" : " --no-user-group --gid " + options.primary_group;
  if (!options.groups.empty()) add += " --groups " + Join(options.groups);
  if (!RunAdminCommand(add + " " + name_)) return;
  if (const struct passwd* entry = getpwnam(name_.c_str())) {
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
    made_ = true;
  }
  if (made_ && !options.password.empty()) {
    made_ = RunAdminCommand("echo '" + name_ + ":" + options.password + "' | chpasswd");
  }
}

LocalAccount::~LocalAccount() {
  // userdel also removes the account's own group, where it has one.
  if (uid_ != static_cast<uid_t>(-1)) RunAdminCommand("userdel " + name_);
}

bool LocalAccount::Become() const {
  return initgroups(name_.c_str(), gid_) == 0 && setgid(gid_) == 0 && setuid(uid_) == 0 &&
         setuid(0) != 0;  // root cannot be taken back
}

int LocalAccount::RunFunction(const std::function<int()>& body, std::vector<int> keep) const {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The child runs on without exec, so it would keep every descriptor
    // this process had at the fork, those of other threads included: the
    // write end of a pipe another thread waits on for its end of file (a
    // program's start, which waits for the program's exec) would never
    // close while the child runs. So the write ends of pipes go, but for
    // those the function uses; the process's other descriptors (its state
    // root, its stores) stay for the calls the function makes.
    for (int fd = 3; fd < kMostDescriptors; ++fd) {
      struct stat st {};
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0 && (flags & O_ACCMODE) == O_WRONLY && ::fstat(fd, &st) == 0 &&
          S_ISFIFO(st.st_mode) && std::find(keep.begin(), keep.end(), fd) == keep.end()) {
        ::close(fd);
      }
    }
    if (!Become()) _exit(126);
    _exit(body());
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string LocalAccount::Run(const std::vector<std::string>& args, int* exit_code) const {
  int out[2];
  if (args.empty() || pipe(out) != 0) {
    *exit_code = -1;
    return "cannot start the program";
  }
  const std::string program = args[0].starts_with('/') ? args[0] : BinDir() + "/" + args[0];
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    if (!Become()) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string output;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

}  // namespace kttest
