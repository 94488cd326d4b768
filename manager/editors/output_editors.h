// The editors of the output actions: Write File, Distiller, Reprint and Run
// Program. Each builds its action's form (output_action_forms.h) as a child
// of `parent`, fills it from the action, shows it modally and, when it ends
// with OK, copies the values back and answers true; on Cancel or the close
// box it answers false and the action keeps its settings, apart from the
// default path the Write File editor sets before its dialog opens. The
// action changes in memory only: saving is the caller's business.
#pragma once

#include <wx/window.h>

#include "common/actions/distiller.h"
#include "common/actions/reprint.h"
#include "common/actions/runprogram.h"
#include "common/actions/writefileout.h"
#include "manager/controls/edit_flags.h"

namespace manager {

// An empty path first becomes the default output path for the printer's
// driver (IsText, IsXPS; editor_values.h). The path field is checked as a
// path (FilePathValidator) unless PlainPath is set (TextValidator).
bool EditWriteFile(WriteFileOut& action, wxWindow* parent, EditFlags* flags);

// The path as Write File's. The time-out stored is never below
// kLeastDistillerTimeout.
bool EditDistiller(Distiller& action, wxWindow* parent, EditFlags* flags);

// The printer is any local printer, or a name typed in that is not (yet)
// one. The flags are not read.
bool EditRePrint(RePrint& action, wxWindow* parent, EditFlags* flags);

// The time-out is stored as read, 0 and negative values included. The flags
// are not read.
bool EditRunProgram(RunProgram& action, wxWindow* parent, EditFlags* flags);

}  // namespace manager
