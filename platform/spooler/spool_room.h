// How much of the disk a job being spooled may still take.
//
// ktspoold spools every account's jobs and runs as root, so the blocks a
// file system keeps back for root alone are no limit to it: one account
// that prints without end (a device that never ends, such as /dev/zero)
// would fill the file system of the state root, with the stores, the
// configuration and the log, in minutes. So spooling counts from what the
// file system leaves to accounts without privileges (statvfs f_bavail): no
// account gets more disk through the spooler than it could fill itself.
//
// Of that space:
//   - the last kSpoolReserve bytes are no ordinary account's: root and the
//     administrators may spool into them, down to kSpoolFloor, which stays
//     for the stores and the log;
//   - an ordinary account's jobs together (queued, paused, spooling and
//     printing, the one being spooled included, and what the print service
//     holds of them after the spooler let them go: service_holdings.h;
//     holdings.h counts them) never hold more than the space that stays
//     free above the reserve. So the largest holder always leaves at least
//     as much to everyone else, and one account's paused or accumulated
//     jobs cannot stop the others' printing.
// A job that the print service spools for another job (a reprint) is that
// job's owner's, for both (DocInfo1::on_behalf_of). A refusal says which
// holder left no room (no_room.h).
#pragma once

#include <sys/statvfs.h>

#include <cstdint>
#include <optional>

namespace platform::spooler {

// What spooling leaves ordinary accounts out of.
inline constexpr std::uint64_t kSpoolReserve = 64u << 20;
// What spooling leaves everybody out of.
inline constexpr std::uint64_t kSpoolFloor = 8u << 20;

// The space the file system leaves to accounts without privileges, in
// bytes; nothing when it cannot tell (it reports no sizes: f_blocks == 0,
// as some FUSE file systems do).
std::optional<std::uint64_t> AvailableSpace(const struct statvfs& fs);

// How many more bytes a job may take: `available` as above (nothing: the
// largest number, and the write itself will say when the disk is full);
// for an ordinary account (not privileged), `held` is what its jobs hold,
// this one included.
std::uint64_t RoomLeft(std::optional<std::uint64_t> available, bool privileged, std::uint64_t held);

// RoomLeft on the file system of the open file fd.
std::uint64_t SpoolRoom(int fd, bool privileged, std::uint64_t held);

}  // namespace platform::spooler
