// Jobs that stops keep cutting short.
//
// A stop of the service cuts short the actions of the job that runs (a
// script interrupted, a wait ended: common/jobstop.h) and the job stays
// queued, to run again from its start at the next start. A job that never
// ends by itself would be cut at every stop and hold the one main loop again
// at every start, so the cuts are counted in the job's queue file
// ("StopCuts"), where they survive the restart, and the second cut sets the
// job aside: its queue file moves into the held folder and the log says how
// to run it again. Its spool file stays in the spool folder, where the
// queue file names it (the start's tidying of that folder keeps it), so
// moving the queue file back into the queue folder is all it takes. A long
// job that would have ended, cut by two stops, is held the same way.
//
// The held folder, RootFile("held"), is made on first use and is the
// service's alone, as the spool and queue folders are. A held queue file is
// named after its queue file plus ".held" (a number before it when that name
// is taken), never in the form the listeners give queue files, so moving it
// back never replaces a job that arrived meanwhile.
#pragma once

#include <string>

// The queue file's count of the stops that cut its job short.
inline constexpr const wchar_t* kStopCutsField = L"StopCuts";
// The cut that sets a job aside.
inline constexpr unsigned kCutsToHold = 2;

std::string HeldFolder();

// After a stop cut the job of the queue file short (its queue and spool
// files are kept): counts the cut in the queue file, or at the second cut
// moves the queue file into the held folder, recording the job's receipt
// first as job processing does before a queue file goes (receipts.h). Logs
// what it did. Throws Exception when the count cannot be written or the file
// not moved; the job then stays queued as it was.
void NoteCutJob(const std::wstring& queue_file, const std::wstring& spool_file);
