/*
 * Runs a fixed Python script in a python3 child, which opens the SQLite store at path, runs the
 * query and prints each row with its columns joined by '|'. The parent collects what the child
 * wrote on standard output.
 */
#include "tests/support/outside_reader.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

extern char** environ;

namespace kttest {
namespace {

constexpr const char* kReader =
    "import sqlite3, sys\n"
    "store = sqlite3.connect(sys.argv[1])\n"
    "for row in store.execute(sys.argv[2]):\n"
    "    print('|'.join(str(column) for column in row))\n"
    "store.close()\n";

}  // namespace

std::optional<std::string> QueryFromAnotherProgram(const std::string& path, const std::string& sql) {
  int out[2];
  // Both ends close on exec; the dup2 below gives the child a copy on descriptor 1 without that
  // flag, so it keeps no other pipe end.
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, out[1], 1);
  const char* argv[] = {"python3", "-c", kReader, path.c_str(), sql.c_str(), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, "python3", &files, nullptr,
                                   const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&files);
  // The parent's write end must close first, or read would never see end of file after the child
  // exits.
  close(out[1]);
  std::string output;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  // Checked only after draining: when the spawn fails, nothing holds a write end, so the read loop
  // ends at once.
  if (spawned != 0) return std::nullopt;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "python3 reading " << path << " failed: " << output << "\n";
    return std::nullopt;
  }
  return output;
}

}  // namespace kttest
