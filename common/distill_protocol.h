// What the Distiller action (common/actions/distiller.h) and the PDF bridge
// with its distiller server (distill/) agree on, kept below both so that the
// action takes nothing from the programs it starts.
//
// A distiller makes the PDF it is asked for as a new file beside it and
// renames it into place only when complete, so a PDF at the output path is
// always whole. Its messages go into the log the action gave it by
// descriptor (kLogDescriptorVariable), which the action copies into the
// service log when a conversion fails and then names DistillerLogPath(output);
// a distiller run without one makes that file itself.
//
// The bridge tells how the conversion went by its exit code alone, one of
// the codes below (distill/distill.h says when it ends with each); the
// action turns every code but kDistillExitDone into its error message.
#pragma once

#include <string>

// The PDF was made and the server's process has ended.
inline constexpr int kDistillExitDone = 0;
// Fewer than two arguments.
inline constexpr int kDistillExitUsage = 1;
// No server could be created under either ProgID.
inline constexpr int kDistillExitNoServer = 2;
// A failure of the component object model while converting; the action
// knows it, this bridge never ends with it.
inline constexpr int kDistillExitComException = 3;
// Anything the bridge did not foresee.
inline constexpr int kDistillExitUnknownException = 4;
// The call of FileToPDF failed.
inline constexpr int kDistillExitInvokeFailed = 5;
// FileToPDF answered 0: bad parameters.
inline constexpr int kDistillExitBadParameters = 6;
// FileToPDF answered -1: no PDF made.
inline constexpr int kDistillExitNoPdf = 7;
// The server has no member "FileToPDF".
inline constexpr int kDistillExitNoFileToPdf = 8;
// The server gave no automation interface.
inline constexpr int kDistillExitNoDispatch = 9;
// The server's process id could not be learned.
inline constexpr int kDistillExitNoProcessId = 10;
// The server's process did not end in time after its release.
inline constexpr int kDistillExitServerStillRunning = 11;
// The server's process could not be opened.
inline constexpr int kDistillExitNoProcessHandle = 12;
// The wait for the server to start failed; the action knows it, this
// bridge never ends with it.
inline constexpr int kDistillExitServerNotStarted = 13;

// The distiller's log next to the PDF: the output path with the extension of
// its file name replaced by ".LOG"; empty when the file name has no
// extension (a "." in a folder name does not count).
std::wstring DistillerLogPath(const std::wstring& output);

// The environment variable through which the Distiller action gives the
// bridge the descriptor of the log, a file it made and reads back: decimal,
// open in the bridge as the action's started program inherits it; "-1" for
// no log. Unset: the distiller makes its log itself at DistillerLogPath.
inline constexpr const char* kLogDescriptorVariable = "KESTRUNE_DISTILLER_LOG_FD";

// The environment variable through which the Distiller action names the
// account the job belongs to to the bridge, which writes the PDF as the
// action writes the job's outputs (platform/output_actor.h). Unset or
// empty: no job, or no one account's.
inline constexpr const char* kJobOwnerVariable = "KESTRUNE_JOB_OWNER";
