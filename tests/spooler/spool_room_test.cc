// The room a document may still take, by the rule of spool_room.h.
#include "platform/spooler/spool_room.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

namespace sp = platform::spooler;

constexpr std::uint64_t MiB = 1u << 20;
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

struct statvfs FileSystem(fsblkcnt_t blocks, fsblkcnt_t available, unsigned long fragment) {
  struct statvfs fs {};
  fs.f_blocks = blocks;
  fs.f_bavail = available;
  fs.f_frsize = fragment;
  return fs;
}

TEST(SpoolRoomTest, AFileSystemWithoutSizesCannotTell) {
  EXPECT_EQ(sp::AvailableSpace(FileSystem(0, 0, 4096)), std::nullopt);
  EXPECT_EQ(sp::AvailableSpace(FileSystem(1000, 10, 4096)), std::optional<std::uint64_t>(40960));
  EXPECT_EQ(sp::AvailableSpace(FileSystem(1000, 0, 4096)), std::optional<std::uint64_t>(0));
}

TEST(SpoolRoomTest, TheReserveHoldsForAccountsAndTheShareForEach) {
  struct Case {
    const char* what;
    std::optional<std::uint64_t> available;
    bool privileged;
    std::uint64_t held;
    std::uint64_t room;
  };
  const Case cases[] = {
      {"cannot tell, an account", std::nullopt, false, 500 * MiB, kUnlimited},
      {"cannot tell, an administrator", std::nullopt, true, 0, kUnlimited},
      {"an administrator, down to the floor", 100 * MiB, true, 0, 100 * MiB - sp::kSpoolFloor},
      {"an administrator, below the floor", sp::kSpoolFloor - 1, true, 0, 0},
      {"an account holding nothing: half of what is above the reserve",
       sp::kSpoolReserve + 100 * MiB, false, 0, 50 * MiB},
      {"an account holding some", sp::kSpoolReserve + 100 * MiB, false, 40 * MiB, 30 * MiB},
      {"an account holding all it may", sp::kSpoolReserve + 100 * MiB, false, 100 * MiB, 0},
      {"an account holding more than is left", sp::kSpoolReserve + 10 * MiB, false, 90 * MiB, 0},
      {"an account in the reserve", sp::kSpoolReserve, false, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sp::RoomLeft(c.available, c.privileged, c.held), c.room) << c.what;
  }
}

}  // namespace
