// Charging the data the print service holds on the disk to the accounts
// whose jobs it is, so that it counts in their share of the disk
// (platform/spooler/service_holdings.h): a received job's spool file, and
// each job an Accumulate action appends to its held file.
//
// The charges are the service's own bookkeeping: one that cannot be made
// is logged and the job goes on (its data counts for nobody until it is
// released), since a job is worth more than its count.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Charges the file's `bytes` bytes from `at` on to the account, in place of
// what was charged at that place (0 bytes: nothing is charged there any
// more). False, logged, when the charge could not be recorded.
bool ChargeHeldData(const std::wstring& file, std::uint64_t at, const std::wstring& account,
                    std::uint64_t bytes);
// No part of the file is charged to anybody any more; a failure is logged.
void ReleaseHeldData(const std::wstring& file);
// The same for a received job that job processing is done with, soon:
// together with the others done with meanwhile, in one change of the store,
// at most kHeldDataReleaseDelay after the first of them. The service takes
// jobs one after another as fast as they come, and a change of the store
// for each, which waits its turn among every writer of the store, slowed
// every printer's jobs; a job's data counts a moment longer, never less.
void ReleaseHeldDataSoon(const std::wstring& file);
inline constexpr std::chrono::milliseconds kHeldDataReleaseDelay{250};
// How long until the files ReleaseHeldDataSoon named are due to be let go
// of (zero: now); nothing when none waits.
std::optional<std::chrono::milliseconds> HeldDataReleaseDue();
// Lets go of the files ReleaseHeldDataSoon named (all of them, or only when
// they are due); a failure is logged.
void ReleaseDeferredHeldData(bool only_when_due = false);
// At the service's start, before any job is received or processed: drops
// the charges of data that an end of the service left behind (files gone or
// emptied, parts never appended, jobs delivered to it that it no longer
// holds: their delivery keys are not among `queued`). A failure is logged.
void ForgetVanishedHeldData(const std::vector<std::wstring>& queued);
// The charge of a job delivered to the service (the despooler's, by the
// job's delivery key): ReleaseHeldDataSoon(DeliveredData(key)).
std::wstring DeliveredData(const std::wstring& delivery_key);
