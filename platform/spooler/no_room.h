// Why a document was refused room on the disk (spool_room.h), and the words
// for it: for whoever printed it, and for the log.
//
// A refusal has one of three causes, whichever holds most of the space that
// accounts without privileges may use:
//   - the account's own jobs (the document included): it holds as much as
//     one account may hold now, and cancelling its jobs or waiting for them
//     to print helps;
//   - other accounts' jobs (theirs in the spooler and what the print service
//     holds for them): the refused account is never blamed for those;
//   - anything else on the file system: the disk is full.
// Root's and the administrators' documents may take the reserve, so they are
// never told of a share: the disk is held by others or full.
#pragma once

#include <sys/statvfs.h>

#include <cstdint>
#include <string>

namespace platform::spooler {

enum class NoRoom { kOwnJobs, kOthersJobs, kDiskFull };

// The cause on the file system `fs`, where the account's jobs hold `own`
// bytes (the refused document included) and other accounts' jobs `others`.
NoRoom WhyNoRoom(const struct statvfs& fs, bool privileged, std::uint64_t own, std::uint64_t others);

// What the person who printed is told, a sentence:
//   "Your jobs hold " + own + " of the spool disk, as much as one account may hold now; cancel
//       some of them or wait for them to print."
//   "The spool disk is held by other accounts' jobs; there is no room for this document now."
//   "The spool disk is full; there is no room for this document now."
std::wstring NoRoomText(NoRoom cause, std::uint64_t own);
// The log's reason, after "Refused to spool a document of user ... to ...: ":
//   "its jobs hold " + own + ", as much as one account may hold now"
//   "the disk is held by other accounts' jobs"
//   "the disk is full"
std::wstring NoRoomReason(NoRoom cause, std::uint64_t own);

// A size in MiB as people read it: whole from 10 MiB on ("240 MiB"), with a
// tenth below ("1.5 MiB").
std::wstring MiBText(std::uint64_t bytes);

}  // namespace platform::spooler
