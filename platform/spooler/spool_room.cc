#include "platform/spooler/spool_room.h"

#include <limits>

namespace platform::spooler {

std::optional<std::uint64_t> AvailableSpace(const struct statvfs& fs) {
  if (fs.f_blocks == 0) return std::nullopt;
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

std::uint64_t RoomLeft(std::optional<std::uint64_t> available, bool privileged, std::uint64_t held) {
  if (!available) return std::numeric_limits<std::uint64_t>::max();
  if (privileged) return *available > kSpoolFloor ? *available - kSpoolFloor : 0;
  const std::uint64_t above = *available > kSpoolReserve ? *available - kSpoolReserve : 0;
  // n more bytes are held once written and free no longer: held + n may
  // not pass above - n.
  return above > held ? (above - held) / 2 : 0;
}

std::uint64_t SpoolRoom(int fd, bool privileged, std::uint64_t held) {
  struct statvfs fs;
  if (fstatvfs(fd, &fs) != 0) return std::numeric_limits<std::uint64_t>::max();
  return RoomLeft(AvailableSpace(fs), privileged, held);
}

}  // namespace platform::spooler
