#include "platform/write_behind.h"

#include <fcntl.h>

namespace platform {

void WriteBehind::Wrote(int file, std::uint64_t end) {
  if (end < from_ || end - started_ < kStep) return;
  // SYNC_FILE_RANGE_WRITE alone queues the dirty pages for writing and
  // returns; pages already being written are left as they are.
  sync_file_range(file, static_cast<off64_t>(started_), static_cast<off64_t>(end - started_),
                  SYNC_FILE_RANGE_WRITE);
  started_ = end;
}

}  // namespace platform
