// What the print service remembers of the jobs it has taken from the spooler.
//
// The despooler sends a job again when it did not see the confirmation (it
// died, or the service died after publishing the queue file but before
// confirming). Such a copy must not run a second time, so the receiver knows
// every job it has taken by the spooler's key for it ("DeliveryKey": the job
// id and its submission time, unique within a spooler store and across a
// store made anew):
//   - while the job waits or runs, its queue file carries the key;
//   - before job processing deletes a queue file that carries a key, it
//     records a receipt: an empty file of that name in RootFile("receipts"),
//     flushed to disk; unless the spooler has let the job go by then (it
//     does so once it has the confirmation, mostly long before the job's
//     actions end): a job the spooler no longer holds is never sent again.
// A job is therefore taken when a queue file or a receipt names its key; the
// queue files are looked at first, so a job whose queue file goes away
// between the two looks is still found by its receipt.
//
// A receipt is needed only while the spooler still holds the job (until the
// despooler has seen a confirmation): ForgetDeliveredJobs drops the others.
#pragma once

#include <cstdint>
#include <string>

#include "platform/spooler/confirmation.h"

// The key of a spooler job as its queue file carries it.
using platform::spooler::DeliveryKey;

// The queue file's key that names the spooler job.
inline constexpr const wchar_t* kDeliveryKeyField = L"DeliveryKey";

// Whether the job of this key was taken before: a queue file of the folder
// carries it, or a receipt names it.
bool JobTakenBefore(const std::wstring& key, const std::wstring& watch_folder);

// Records the receipt of a job whose queue file is about to go, unless the
// spooler no longer holds the job of the key on the printer (any doubt counts
// as held). Throws Exception when it cannot be made durable.
void RecordReceipt(const std::wstring& key, const std::wstring& printer_name);

// Drops the receipts of jobs the spooler no longer holds.
void ForgetDeliveredJobs();
