// How much of the disk a job being spooled may still take.
//
// ktspoold spools every account's jobs and runs as root, so the blocks a
// file system keeps back for root alone are no limit to it: one account
// that prints without end (a device that never ends, such as /dev/zero)
// would fill the file system of the state root, with the stores, the
// configuration and the log, in minutes. So spooling never takes more than
// the file system leaves to accounts without privileges (statvfs f_bavail),
// less a reserve: no account gets more disk through the spooler than it
// could fill itself, and the root keeps room to work. The reserve is small,
// so that a machine that prints today keeps printing.
#pragma once

#include <cstdint>

namespace platform::spooler {

// What spooling leaves of the space a file system gives accounts without
// privileges.
inline constexpr std::uint64_t kSpoolReserve = 64u << 20;

// How many more bytes may be written to the data file fd before the
// reserve is reached: 0 when it is reached; the largest number when the
// file system cannot tell (the write itself will then say when it is full).
std::uint64_t SpoolRoom(int fd);

}  // namespace platform::spooler
