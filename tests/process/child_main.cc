// A program for the process tests: runs the commands of its arguments in
// order, so each test states what the started program does.
//
//   exit N          end with code N
//   out TEXT        TEXT and a line end on standard output
//   err TEXT        TEXT and a line end on standard error
//   big N           N bytes on standard output
//   sleep MS        sleep
//   fds             the open descriptors on standard output, one a line
//                   (tests/support/descriptors.h)
//   ids             "ruid euid suid rgid egid sgid ngroups" on standard output
//   pgid            "pid pgid" on standard output
//   grandchild MS   start a child that sleeps MS; print its pid
//   env NAME        NAME=value, or NAME unset, on standard output
//   args            every argument after "args", each between < and >
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/descriptors.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string cmd = argv[i];
    const char* arg = i + 1 < argc ? argv[i + 1] : "";
    if (cmd == "exit") {
      fflush(stdout);
      return atoi(arg);
    } else if (cmd == "out") {
      printf("%s\n", arg), ++i;
      fflush(stdout);
    } else if (cmd == "err") {
      fprintf(stderr, "%s\n", arg), ++i;
    } else if (cmd == "big") {
      std::vector<char> data(strtoul(arg, nullptr, 10), 'x');
      fwrite(data.data(), 1, data.size(), stdout), ++i;
      fflush(stdout);
    } else if (cmd == "sleep") {
      usleep(static_cast<useconds_t>(atoi(arg)) * 1000), ++i;
    } else if (cmd == "fds") {
      fputs(kttest::DescriptorLines(kttest::OpenDescriptors()).c_str(), stdout);
      fflush(stdout);
    } else if (cmd == "ids") {
      uid_t r, e, s;
      gid_t rg, eg, sg;
      getresuid(&r, &e, &s);
      getresgid(&rg, &eg, &sg);
      printf("%u %u %u %u %u %u %d\n", r, e, s, rg, eg, sg, getgroups(0, nullptr));
      fflush(stdout);
    } else if (cmd == "pgid") {
      printf("%d %d\n", getpid(), getpgid(0));
      fflush(stdout);
    } else if (cmd == "grandchild") {
      const pid_t pid = fork();
      if (pid == 0) {
        usleep(static_cast<useconds_t>(atoi(arg)) * 1000);
        _exit(0);
      }
      printf("%d\n", pid), ++i;
      fflush(stdout);
    } else if (cmd == "env") {
      const char* value = getenv(arg);
      value != nullptr ? printf("%s=%s\n", arg, value) : printf("%s unset\n", arg), ++i;
      fflush(stdout);
    } else if (cmd == "args") {
      for (++i; i < argc; ++i) printf("<%s>\n", argv[i]);
      fflush(stdout);
    }
  }
  return 0;
}
