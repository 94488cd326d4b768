// The values the action editors store, worked out without a window: the
// default output paths of a new Write File and a new Distiller action, the
// reading of a dialog's number field, and the Distiller's least time-out.
#pragma once

#include <string>

#include "common/actions/distiller.h"
#include "common/actions/writefileout.h"

namespace manager {

// The path a Write File action gets when it is edited with an empty path:
// "<state root>/archive/?SN?" (one file per job, named by its serial
// number) with ".txt" for a printer with a text driver, else ".xps" for an
// XPS driver, else ".prn". The text driver wins when both are set. The state
// root is the one the manager runs against, so the service (same root)
// writes where the administrator expects.
std::wstring DefaultWriteFilePath(bool is_text, bool is_xps);

// What the Write File editor does before its dialog opens: an empty path
// becomes DefaultWriteFilePath, and stays so even when the dialog is then
// cancelled; a path that is set is kept exactly (its extension too).
void FillEmptyWriteFilePath(WriteFileOut& action, bool is_text, bool is_xps);

// The path a new Distiller action gets, the class's default:
// "<state root>/archive/?SN?.PDF", where the service and the
// administrators' group reach the PDFs, as Write File's default outputs.
std::wstring DefaultDistillerPath();

// The number in a dialog's number field: leading blanks and one sign, then
// decimal digits up to the first other character; 0 when no digit comes
// first ("45s" is 45, "abc" is 0). Past the 32-bit range the value stays at
// the limit (2147483647, -2147483648) instead of wrapping. Every number
// field of the manager's dialogs is read with this one rule.
int ReadNumberField(const std::wstring& text);

// A Distiller never waits less than this for its conversion.
inline constexpr int kLeastDistillerTimeout = 10;

// The time-out the Distiller editor stores for the number read from its
// field: the number when it is above kLeastDistillerTimeout, else that least
// time-out.
int DistillerTimeoutToStore(int seconds);

}  // namespace manager
