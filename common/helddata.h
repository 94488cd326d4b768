// Charging the data the print service holds on the disk to the accounts
// whose jobs it is, so that it counts in their share of the disk
// (platform/spooler/service_holdings.h): a received job's spool file, and
// each job an Accumulate action appends to its held file.
//
// The charges are the service's own bookkeeping: one that cannot be made
// is logged and the job goes on (its data counts for nobody until it is
// released), since a job is worth more than its count.
#pragma once

#include <cstdint>
#include <string>

// Charges the file's `bytes` bytes from `at` on to the account, in place of
// what was charged at that place (0 bytes: nothing is charged there any
// more). False, logged, when the charge could not be recorded.
bool ChargeHeldData(const std::wstring& file, std::uint64_t at, const std::wstring& account,
                    std::uint64_t bytes);
// No part of the file is charged to anybody any more; a failure is logged.
void ReleaseHeldData(const std::wstring& file);
// The same for a received job's spool file that job processing is done
// with, soon: with the others of the queue's scan, in one change of the
// store (ReleaseDeferredHeldData). The service takes jobs one after
// another as fast as they come, and a change of the store for each, which
// waits its turn among every writer of the store, slowed them all; the file
// counts a moment longer, never less.
void ReleaseHeldDataSoon(const std::wstring& file);
// Lets go of the files ReleaseHeldDataSoon named; a failure is logged.
void ReleaseDeferredHeldData();
// At the service's start, before any job is received or processed: drops
// the charges of data that an end of the service left behind (files gone or
// emptied, parts never appended). A failure is logged.
void ForgetVanishedHeldData();
