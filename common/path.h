// Output paths: cleaning, creating their folders, appending files.
#pragma once

#include <string>

#include "platform/path_walk.h"

// A copy of the path with "*" and "?" dropped and every "\" turned into "/",
// the separator here.
std::wstring CleanPath(const std::wstring& path);

// Creates the missing folders of a file path; the part after the last "/" is
// the file name and is not created. Only absolute paths ("/...") are
// accepted; anything else raises "Incorrect path format in Write File action".
// The path is walked as platform/path_walk.h walks it with trust (the job's
// owner's, for an output), so a link or a folder planted by another account
// is not followed or entered, and the folders made for the job's owner are
// the owner's. A folder that cannot be created or entered is logged
// ("Problem creating folder ...") and the walk ends there: the write that
// follows fails with its own error, and logs what was refused.
void CreateFolderTree(const std::wstring& path, const platform::PathTrust& trust = {});

// Appends the source file's bytes to the destination file (created when
// missing), opened as an output (platform/output_file.h, with trust): a
// link, anything but a regular file, or a file another account could have
// planted there is refused, and what was refused is logged
// (LogOutputRefusal). Either file failing to open raises Exception from the
// error (source file "path"); a failed write raises; a failed source read
// ends the copy quietly with the bytes written so far.
void AppendFile(const std::wstring& source, const std::wstring& destination,
                const platform::PathTrust& trust = {});

// Logs what the last output call of the thread refused, and why
// (platform/output_refusal.h), as an error line: "Refused " + the refused
// folder or file + ", owned by " + its owner + ": it " + the reason.
// Nothing when that call noted no refusal. A caller whose output failed
// with ERROR_ACCESS_DENIED calls it beside its own error lines.
void LogOutputRefusal();
