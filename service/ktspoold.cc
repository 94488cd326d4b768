// ktspoold ROOT: the spooler of one state root. It serves the spooler's
// socket for the accounts that do not administer the root
// (platform/spooler/server.h) and despools the queued jobs
// (platform/spooler/despooler.h). Started by whoever administers the
// root and needs it (the print service at its start and whenever it ends,
// the spooler library whenever jobs wait and none runs); it detaches from
// its starter, which it lets go once it holds the root (or has left it to
// the ktspoold that holds it), and stays while its root exists, so every
// local account can print. Once it has let its starter go it holds none of
// the starter's standard streams either: whoever reads what a ktspoold
// started by hand writes (a shell's "$(...)", a captured run) sees their end
// then, not at the end of the spooler. Its few lines (connections its socket
// refused, ended) go to the system's log.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <limits>

#include "common/log.h"
#include "platform/root.h"
#include "platform/spooler/despooler.h"
#include "platform/spooler/fault_injection.h"
#include "platform/spooler/server.h"
#include "platform/spooler/spooler_log.h"
#include "platform/uncaught.h"

namespace {

// Standard input, output and error become /dev/null.
void LetGoOfStandardStreams() {
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
  close(null);
}

}  // namespace

int main(int argc, char** argv) try {
  platform::SetProgramFileMask();
  if (argc != 2 || argv[1][0] != '/') {
    std::fprintf(stderr, "usage: ktspoold ROOT\n");
    return 2;
  }
  // Descriptors the starter did not mark close-on-exec (its sockets, its
  // files) are not ours to keep open.
  close_range(3, ~0U, 0);
  setenv("KESTRUNE_ROOT", argv[1], 1);
  // The child says it holds the root with a byte; a child that leaves says
  // so by its end, which closes the pipe. The starter learns which by the
  // exit code.
  int holding[2];
  if (pipe2(holding, O_CLOEXEC) != 0) return 1;
  pid_t child = fork();
  if (child < 0) return 1;
  if (child > 0) {
    close(holding[1]);
    char byte;
    ssize_t got;
    while ((got = read(holding[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    _exit(got == 1 ? 0 : 1);
  }
  close(holding[0]);
  // A port's reader that goes away is an error of that job, not our end.
  signal(SIGPIPE, SIG_IGN);
  // Every document being spooled, every connection and every port written
  // holds a descriptor: the limit a starter's session gives (often 1,024)
  // is too small for a machine's printing, and the hard limit is ours.
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  // The despooler serves the socket too, once it holds the root (a second
  // ktspoold leaves at once) and has taken back what an earlier one left.
  platform::spooler::ServerOptions server;
  // Tests shorten the time a request may take to arrive.
  if (const char* limit = std::getenv("KESTRUNE_SPOOLER_REQUEST_TIME_LIMIT_MS")) {
    const long long ms = std::strtoll(limit, nullptr, 10);
    if (ms > 0) server.request_time_limit = std::chrono::milliseconds(ms);
  }
  server.log_error = [](const std::wstring& line) { Log::Instance(true).Error(line); };
  // The spooler's own lines: documents refused for want of disk space,
  // jobs found at their ports already.
  platform::spooler::SetLogWriter(SpoolerLogWriter(true));
  platform::spooler::ArmFromEnvironment();
  platform::spooler::DespoolerOptions options;
  options.idle_exit_ms = std::numeric_limits<std::int64_t>::max();
  options.holding = [fd = holding[1]] {
    const char byte = 1;
    while (write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    close(fd);
    LetGoOfStandardStreams();
  };
  options.ready = [server] {
    if (platform::spooler::StartRequestServer(server) != 0) _exit(1);
  };
  // Printer threads may still be winding down: end without running static
  // destructors under them.
  _exit(platform::spooler::RunDespooler(options));
} catch (...) {
  _exit(platform::ReportUncaughtException("ktspoold"));
}
