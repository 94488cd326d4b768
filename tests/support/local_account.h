// Real local accounts for tests of what depends on who runs a program.
//
// The tests run as root, and root passes every mode and every peer check, so
// a fault that only an administrator who is not root, or an ordinary
// account, would meet stays hidden unless the program really runs as such an
// account. A LocalAccount is made with useradd for one test and removed with
// userdel after it; a LocalGroup likewise with groupadd, for tests that need
// an administrators' group of their own (point KESTRUNE_ADMIN_GROUP at it).
//
// Both need root. A test checks SkipReason() first and skips with its text,
// so a run as an ordinary user says why those cases did not run.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kttest {

// Why accounts cannot be made here, or empty when they can.
std::string AccountsSkipReason();

// A local group made for one test and removed after it.
class LocalGroup {
 public:
  // The name is the prefix followed by this process's id, so tests running
  // in parallel never share a group.
  explicit LocalGroup(std::string_view prefix);
  ~LocalGroup();
  LocalGroup(const LocalGroup&) = delete;
  LocalGroup& operator=(const LocalGroup&) = delete;

  bool made() const { return made_; }
  const std::string& name() const { return name_; }
  gid_t gid() const { return gid_; }

 private:
  std::string name_;
  gid_t gid_ = static_cast<gid_t>(-1);
  bool made_ = false;
};

// A local account made for one test and removed after it: its own group
// (or a primary group it shares with others), no home folder, no login
// shell.
class LocalAccount {
 public:
  struct Options {
    // Supplementary groups the account is a member of.
    std::vector<std::string> groups;
    // Its primary group, as many machines give every user one ("users");
    // empty gives it a group of its own.
    std::string primary_group;
    // Its password, for logon tests; empty leaves the account without one.
    std::string password;
  };

  // The name is the prefix followed by this process's id.
  explicit LocalAccount(std::string_view prefix);
  LocalAccount(std::string_view prefix, Options options);
  ~LocalAccount();
  LocalAccount(const LocalAccount&) = delete;
  LocalAccount& operator=(const LocalAccount&) = delete;

  bool made() const { return made_; }
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

  // Runs a program as the account, with its supplementary groups and this
  // process's environment and umask. args[0] is a program of the build
  // (found beside the test program) unless it is an absolute path. Returns
  // what it wrote on standard output and error; *exit_code is its exit code,
  // or -1 when it did not exit normally.
  std::string Run(const std::vector<std::string>& args, int* exit_code) const;

  // Runs a function in a child process that has become the account; its
  // return value is the child's exit code. For attacks that no program of
  // the build makes (raw requests to a socket, planted links). The child
  // keeps no write end of a pipe but those in `keep` (pipes to the test):
  // one another thread's wait depends on would stay open while it runs.
  int RunFunction(const std::function<int()>& body, std::vector<int> keep = {}) const;

 private:
  // In a forked child: drops to the account for good. False when it cannot.
  bool Become() const;

  std::string name_;
  uid_t uid_ = static_cast<uid_t>(-1);
  gid_t gid_ = static_cast<gid_t>(-1);
  bool made_ = false;
};

}  // namespace kttest
