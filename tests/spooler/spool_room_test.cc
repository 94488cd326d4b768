// The room a document may still take, by the rule of spool_room.h, and the
// cause a refusal names (no_room.h).
#include "platform/spooler/spool_room.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/spooler/no_room.h"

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

// A file system of `size` bytes that keeps `kept` back for root, `free` of
// the rest left, in blocks of 1 MiB.
struct statvfs Disk(std::uint64_t size, std::uint64_t kept, std::uint64_t free) {
  struct statvfs fs {};
  fs.f_frsize = MiB;
  fs.f_blocks = size / MiB;
  fs.f_bavail = free / MiB;
  fs.f_bfree = (free + kept) / MiB;
  return fs;
}

// The largest holder of what accounts may use is the cause: the account's
// own jobs, others' jobs or anything else on the disk; root is never told
// of a share. A tie goes to the account's own jobs, nothing at all to the
// disk.
TEST(NoRoomTest, TheLargestHolderOfTheDiskIsTheCause) {
  struct Case {
    const char* what;
    struct statvfs disk;
    bool privileged;
    std::uint64_t own;
    std::uint64_t others;
    sp::NoRoom cause;
  };
  const Case cases[] = {
      {"its own jobs", Disk(200 * MiB, 0, 100 * MiB), false, 60 * MiB, 30 * MiB, sp::NoRoom::kOwnJobs},
      {"its own, root's blocks aside", Disk(210 * MiB, 10 * MiB, 100 * MiB), false, 60 * MiB, 30 * MiB,
       sp::NoRoom::kOwnJobs},
      {"others' jobs", Disk(200 * MiB, 0, 70 * MiB), false, 1 * MiB, 120 * MiB, sp::NoRoom::kOthersJobs},
      {"other files", Disk(200 * MiB, 0, 70 * MiB), false, 1 * MiB, 20 * MiB, sp::NoRoom::kDiskFull},
      {"a tie of own and others'", Disk(200 * MiB, 0, 80 * MiB), false, 50 * MiB, 50 * MiB,
       sp::NoRoom::kOwnJobs},
      {"nothing held, nothing used", Disk(32 * MiB, 0, 32 * MiB), false, 0, 0, sp::NoRoom::kDiskFull},
      {"root's own jobs", Disk(200 * MiB, 0, 8 * MiB), true, 150 * MiB, 30 * MiB, sp::NoRoom::kDiskFull},
      {"root beside others' jobs", Disk(200 * MiB, 0, 8 * MiB), true, 30 * MiB, 150 * MiB,
       sp::NoRoom::kOthersJobs},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sp::WhyNoRoom(c.disk, c.privileged, c.own, c.others), c.cause) << c.what;
  }
}

TEST(NoRoomTest, TheWordsNameTheCauseAndTheFigure) {
  EXPECT_EQ(sp::MiBText(0), L"0.0 MiB");
  EXPECT_EQ(sp::MiBText(3 * MiB / 2), L"1.5 MiB");
  EXPECT_EQ(sp::MiBText(240 * MiB + 300 * 1024), L"240 MiB");
  EXPECT_EQ(sp::NoRoomText(sp::NoRoom::kOwnJobs, 240 * MiB),
            L"Your jobs hold 240 MiB of the spool disk, as much as one account may hold now; cancel "
            L"some of them or wait for them to print.");
  EXPECT_EQ(sp::NoRoomReason(sp::NoRoom::kOwnJobs, 240 * MiB),
            L"its jobs hold 240 MiB, as much as one account may hold now");
  EXPECT_EQ(sp::NoRoomReason(sp::NoRoom::kOthersJobs, 240 * MiB), L"the disk is held by other accounts' jobs");
  EXPECT_EQ(sp::NoRoomReason(sp::NoRoom::kDiskFull, 0), L"the disk is full");
}

}  // namespace
