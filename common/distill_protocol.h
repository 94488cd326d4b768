// What the Distiller action (common/actions/distiller.h) and the PDF bridge
// with its distiller server (distill/) agree on, kept below both so that the
// action takes nothing from the programs it starts.
//
// A distiller leaves two files beside the PDF it is asked for: the PDF grows
// under OutputPartialPath(output) and is renamed into place only when
// complete, so a PDF at the output path is always whole; the distiller's
// messages go to DistillerLogPath(output), which the action copies into the
// service log when a conversion fails and removes when it succeeded.
#pragma once

#include <string>

// The distiller's log next to the PDF: the output path with the extension of
// its file name replaced by ".LOG"; empty when the file name has no
// extension (a "." in a folder name does not count).
std::wstring DistillerLogPath(const std::wstring& output);

// Where the PDF grows until it is complete: output + ".part".
std::wstring OutputPartialPath(const std::wstring& output);

// The environment variable through which the Distiller action names the
// job's owner (the user name the spooler recorded) to the bridge, whose
// server then trusts that account's folders on the output's path as the
// action does (platform/path_walk.h). Unset: no job, no owner.
inline constexpr const char* kJobOwnerVariable = "KESTRUNE_JOB_OWNER";
