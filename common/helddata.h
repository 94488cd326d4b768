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
// At the service's start, before any job is received or processed: drops
// the charges of data that an end of the service left behind (files gone or
// emptied, parts never appended). A failure is logged.
void ForgetVanishedHeldData();
