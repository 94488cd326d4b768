// What the print service holds on the disk for accounts: counted in their
// shares (spool_room.h) as their jobs in the spooler are.
//
// Once the service confirms a job, the spooler lets it go; its data stays
// on the disk in the service's folders for as long as the service holds
// it: a received job's spool file until its actions end, and the jobs an
// Accumulate action appended to its held file until the release. The
// service records each such piece in the spooler's store (it administers
// the root and writes the store itself): a place in one of its files, the
// bytes from there and the account whose job they are. The store adds the
// pieces into the accounts' running totals (holdings.h) in the transaction
// that records or forgets them, so the share's check costs no more for
// them.
//
// A piece is named by its file and its place in it, so recording one again
// replaces it, and every call may be repeated after a failure or a crash.
// An end of the service between a change of a file and the change of its
// pieces leaves pieces the disk no longer holds, never data that counts
// for nobody for good: ForgetVanishedHoldings, at the service's start,
// drops the pieces whose data is gone.
//
// A job the despooler delivers to the service through a pipe port is the
// despooler's to record, in the transactions it runs for the job anyway: a
// change of the store of its own for each job would stand between the
// job's data and its confirmation, and slow every printer's jobs. The piece
// is named by the job's delivery key (DeliveredPiece). It is made, of no
// bytes, when the despooler takes the job, so it is there before the
// service can be done with the job; it gets the job's size in the
// transaction that ends the job once the service confirmed taking it now
// (the job stops counting and the piece starts, at once); any other end of
// the send takes it away again. The service forgets it when it is done with
// the job: one it is done with before the despooler recorded the job's end
// has no piece left to get a size.
//
// Administrators alone (ERROR_ACCESS_DENIED for anybody else, and none of
// these goes through the spooler's socket).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <vector>

#include "platform/spooler/store.h"
#include "platform/winerror.h"

namespace platform::spooler {

// Records that the file's `bytes` bytes from `at` on are held for the
// account, in place of what was recorded at that place; 0 bytes forgets
// the place.
[[nodiscard]] win::DWORD HoldForAccount(const std::string& file, std::uint64_t at,
                                        const std::wstring& account, std::uint64_t bytes);
// Forgets every piece of the file; of each of the files, in one change.
[[nodiscard]] win::DWORD ReleaseHeldFile(const std::string& file);
[[nodiscard]] win::DWORD ReleaseHeldFiles(const std::vector<std::string>& files);
// Forgets the pieces the disk no longer holds: their file is gone, or ends
// before they do (emptied or cut short); a delivered job's, unless the
// spooler still holds the job or its key is among `queued` (the service's
// queue). *forgotten: how many went.
[[nodiscard]] win::DWORD ForgetVanishedHoldings(const std::vector<std::wstring>& queued = {},
                                                std::size_t* forgotten = nullptr);

// The name of the piece of the job with the delivery key, as a file's.
std::string DeliveredPiece(const std::wstring& delivery_key);

// The despooler's records of a job sent through a pipe port, inside its own
// write transactions (see above): taken, and ended (taken_now: the receiver
// confirmed taking it now). False on a failure of the store.
[[nodiscard]] bool NoteDeliveryTaken(sqlite3* db, std::int64_t job_id);
[[nodiscard]] bool NoteDeliveryEnded(sqlite3* db, std::int64_t job_id, bool taken_now);

}  // namespace platform::spooler
