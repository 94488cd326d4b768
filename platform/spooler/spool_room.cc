#include "platform/spooler/spool_room.h"

#include <sys/statvfs.h>

#include <limits>

namespace platform::spooler {

std::uint64_t SpoolRoom(int fd) {
  struct statvfs fs;
  if (fstatvfs(fd, &fs) != 0) return std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t left = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  return left > kSpoolReserve ? left - kSpoolReserve : 0;
}

}  // namespace platform::spooler
