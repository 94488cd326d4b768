/*
 * Decides why a document was refused disk room and words that reason two ways. WhyNoRoom weighs
 * the account's own held bytes and other accounts' held bytes against the rest of the used space
 * that statvfs shows. NoRoomText gives a full sentence for the person printing; NoRoomReason gives
 * a short clause about the account.
 */
#include "platform/spooler/no_room.h"

#include <cstdio>
#include <string>

namespace platform::spooler {

NoRoom WhyNoRoom(const struct statvfs& fs, bool privileged, std::uint64_t own, std::uint64_t others) {
  const std::uint64_t unit = fs.f_frsize;
  // What accounts without privileges may use (the blocks kept for root
  // left out), and what of it is taken.
  const std::uint64_t kept = fs.f_bfree > fs.f_bavail ? fs.f_bfree - fs.f_bavail : 0;
  const std::uint64_t usable = fs.f_blocks > kept ? (fs.f_blocks - kept) * unit : 0;
  const std::uint64_t available = static_cast<std::uint64_t>(fs.f_bavail) * unit;
  const std::uint64_t used = usable > available ? usable - available : 0;
  const std::uint64_t jobs = own + others;
  // Space used by files other than jobs; zero when the jobs add up to more than the disk shows
  // used.
  const std::uint64_t files = used > jobs ? used - jobs : 0;
  // Blames its own jobs only for an unprivileged account holding something that is at least both
  // the others' share and the other files: own 6 GiB, others 4, files 2 gives kOwnJobs.
  if (!privileged && own > 0 && own >= others && own >= files) return NoRoom::kOwnJobs;
  if (others > 0 && others >= files && (!privileged || others > own)) return NoRoom::kOthersJobs;
  return NoRoom::kDiskFull;
}

std::wstring MiBText(std::uint64_t bytes) {
  constexpr double kMiB = 1024.0 * 1024.0;
  const double mib = static_cast<double>(bytes) / kMiB;
  char text[32];
  // At 10 MiB and above the decimal is dropped: 12.4 MiB prints as "12 MiB", while 1.5 MiB prints
  // as "1.5 MiB".
  if (mib >= 10) {
    std::snprintf(text, sizeof text, "%.0f MiB", mib);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", mib);
  }
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

std::wstring NoRoomText(NoRoom cause, std::uint64_t own) {
  switch (cause) {
    case NoRoom::kOwnJobs:
      return L"Your jobs hold " + MiBText(own) +
             L" of the spool disk, as much as one account may hold now; cancel some of them or "
             L"wait for them to print.";
    case NoRoom::kOthersJobs:
      return L"The spool disk is held by other accounts' jobs; there is no room for this document now.";
    case NoRoom::kDiskFull: break;
  }
  return L"The spool disk is full; there is no room for this document now.";
}

std::wstring NoRoomReason(NoRoom cause, std::uint64_t own) {
  switch (cause) {
    case NoRoom::kOwnJobs: return L"its jobs hold " + MiBText(own) + L", as much as one account may hold now";
    case NoRoom::kOthersJobs: return L"the disk is held by other accounts' jobs";
    case NoRoom::kDiskFull: break;
  }
  return L"the disk is full";
}

}  // namespace platform::spooler
