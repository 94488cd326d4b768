// ktspoold ROOT: the despooler of one state root (see despooler.h). Started
// by the spooler library whenever jobs wait and none runs; it detaches from
// its starter at once and ends by itself when idle.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>

#include "platform/spooler/despooler.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] != '/') {
    std::fprintf(stderr, "usage: ktspoold ROOT\n");
    return 2;
  }
  // Descriptors the starter did not mark close-on-exec (its sockets, its
  // files) are not ours to keep open.
  close_range(3, ~0U, 0);
  setenv("KESTRUNE_ROOT", argv[1], 1);
  pid_t child = fork();
  if (child < 0) return 1;
  if (child > 0) _exit(0);
  // A port's reader that goes away is an error of that job, not our end.
  signal(SIGPIPE, SIG_IGN);
  // Printer threads may still be winding down: end without running static
  // destructors under them.
  _exit(platform::spooler::RunDespooler());
}
