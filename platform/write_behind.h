// Writing a file's data back to the disk while the file is still written.
//
// A file that is flushed whole once it is complete (fdatasync) otherwise
// waits at its end for every byte to reach the disk, after the copy that made
// it: copy and writeback take turns. Started behind the writer, the writeback
// runs beside the copy, and the final flush finds little left to write. The
// kernel's own writeback would start far too late to help (dirty-page limits
// of several GiB, a 30 s expiry).
//
// Only for data that will be flushed: writing back a file that is deleted
// unflushed costs disk bandwidth nothing needed (the page cache alone would
// have carried it).
#pragma once

#include <cstdint>
#include <limits>

namespace platform {

class WriteBehind {
 public:
  // A writeback is started for every step bytes written: fewer system calls
  // than one per write, yet the disk never waits long for work.
  static constexpr std::uint64_t kStep = std::uint64_t{8} << 20;
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

  // Writes back nothing until the file holds `from` bytes (kNever: never);
  // then everything written so far, and from there on behind the writer.
  explicit WriteBehind(std::uint64_t from = kNever) : from_(from) {}

  // The file will hold about `total` bytes. When that reaches the start,
  // writeback starts with the first step rather than at the start: the disk
  // need not wait for the first part of a job known to be large.
  void Expect(std::uint64_t total) {
    if (total >= from_) from_ = 0;
  }

  // The file's data now ends at `end` (bytes written from its start, in
  // order). Starts the writeback of what was written since the last start
  // once a step has gathered; never waits for the disk. Failures are left
  // to the final flush, which reports them.
  void Wrote(int file, std::uint64_t end);

 private:
  std::uint64_t from_;
  std::uint64_t started_ = 0;  // the writeback of [0, started_) has been started
};

}  // namespace platform
