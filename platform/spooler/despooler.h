// The despooler: the process that writes queued jobs to their ports.
//
// One despooler at most serves a root at a time; it holds the despooler's
// lock while it runs (despooler_lock.h). Operations that queue or release a
// job wake it through the FIFO DespoolerWakePath(), or start it (ktspoold
// beside the executables) when none runs. It ends by
// itself once nothing is left to do for idle_exit_ms, or when its root is
// gone: removed, or made again at the same path, which makes the folder there
// another one than the despooler started in. ktspoold, which also serves the
// spooler's socket, never leaves for idleness.
//
// Each printer with work gets a thread of its own, so printers despool in
// parallel while the jobs of one printer go out one after the other. It also
// removes, at its start and then every second, the jobs whose writer died
// while it spooled them, and at its start the data files that no job names
// (records.h). A sent job whose end cannot be recorded (the transaction
// that ends it fails: a full disk, the store's busy time-out) is kept, and
// its end tried again every retry_ms until it is recorded or the despooler
// ends; a despooler that ends first leaves it printing, and the next one
// sends it again. A port that is a file path takes the data file itself by
// a rename (port_io.h), so the job's row is marked before its data may move:
// a job so marked whose data is gone went to its port and ends as printed,
// with a line in the log. Any other job whose data file is missing fails,
// with a line that says so, and waits until it is restarted or its printer
// changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/spooler/despooler_lock.h"

namespace platform::spooler {

struct DespoolerOptions {
  // How long the despooler stays after its last job.
  std::int64_t idle_exit_ms = 2000;
  // How long a job whose port failed waits before it is tried again, and
  // how long the end of a sent job that could not be recorded (a full disk,
  // the store's busy time-out) waits before it is tried again.
  std::int64_t retry_ms = 1000;
  // Called once the despooler holds its root, its process id written in the
  // lock (ktspoold lets its starter go there).
  std::function<void()> holding;
  // Called once the despooler holds its root and has taken back the jobs an
  // earlier one left printing (ktspoold starts serving its socket there).
  std::function<void()> ready;
};

// Runs the despooler for the current root until it has nothing more to do.
// Returns 0, or 1 when another despooler serves the root already. When the
// root disappears the process ends at once (_exit), whatever its threads do.
int RunDespooler(const DespoolerOptions& options = {});

}  // namespace platform::spooler
