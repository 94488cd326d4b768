// The editors of the output actions: Write File, Distiller, Reprint and Run
// Program, and their forms: WriteFileDialog, DistillerDialog, RePrintDialog
// and RunProgramDialog (EditorForm says what the forms share).
//
// Each editor builds its action's form as a child of `parent`, fills it
// from the action, shows it modally and, when it ends with OK, copies the
// values back and answers true; on Cancel or the close box it answers false
// and the action keeps its settings, apart from the default path the Write
// File editor sets before its dialog opens. The action changes in memory
// only: saving is the caller's business.
#pragma once

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <string>

#include "common/actions/distiller.h"
#include "common/actions/reprint.h"
#include "common/actions/runprogram.h"
#include "common/actions/writefileout.h"
#include "manager/controls/edit_flags.h"
#include "manager/controls/editor_form.h"

namespace manager {

// Window ids of the output actions' forms.
namespace output_ids {
// The output path of Write File and Distiller, and its Insert Field button.
inline constexpr int kPath = 10001;
inline constexpr int kPathInsertField = 10048;

inline constexpr int kWriteFileAppend = 10003;
inline constexpr int kWriteFileHelp = 10050;

inline constexpr int kDistillerTimeout = 10008;
inline constexpr int kDistillerSettings = 10052;
inline constexpr int kDistillerBrowse = 10002;
inline constexpr int kDistillerHelp = 10050;

inline constexpr int kRePrintPrinter = 10001;
inline constexpr int kRePrintSpoolPaused = 10043;
inline constexpr int kRePrintHelp = 10054;

inline constexpr int kRunProgramProgram = 10000;
inline constexpr int kRunProgramBrowse = 10045;
inline constexpr int kRunProgramParameters = 10001;
inline constexpr int kRunProgramInsertField = 10046;
inline constexpr int kRunProgramTimeout = 10047;
inline constexpr int kRunProgramStdOut = 10098;
inline constexpr int kRunProgramStdErr = 10099;
inline constexpr int kRunProgramHelp = 10049;
}  // namespace output_ids

// What the Browse buttons offer. Programs on this system have no
// extension of their own, so every file is offered.
inline constexpr const wchar_t* kJobOptionsFilter =
    L"Distiller Job Options (*.joboptions)|*.joboptions";
inline constexpr const wchar_t* kProgramFilter = L"Programs (*)|*";

class WriteFileDialog final : public EditorForm {
 public:
  WriteFileDialog() = default;

  // The path field; the editor attaches its validator.
  wxTextCtrl* path = nullptr;
  bool append = false;

 private:
  void CreateControls() override;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(WriteFileDialog);
  wxDECLARE_EVENT_TABLE();
};

class DistillerDialog final : public EditorForm {
 public:
  DistillerDialog() = default;

  // The output path field; the editor attaches its validator.
  wxTextCtrl* path = nullptr;
  int timeout = 0;
  wxString settings_file;

 private:
  void CreateControls() override;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(DistillerDialog);
  wxDECLARE_EVENT_TABLE();
};

class RePrintDialog final : public EditorForm {
 public:
  RePrintDialog() = default;

  // Every local printer, editable: a name that is not in the list is kept
  // as typed.
  wxComboBox* printer = nullptr;
  std::wstring printer_name;
  bool spool_paused = false;

 private:
  void CreateControls() override;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(RePrintDialog);
  wxDECLARE_EVENT_TABLE();
};

class RunProgramDialog final : public EditorForm {
 public:
  RunProgramDialog() = default;

  wxTextCtrl* program_text = nullptr;
  // The editor binds these two to the action's StdOut and StdErr.
  wxCheckBox* std_out = nullptr;
  wxCheckBox* std_err = nullptr;
  wxString program;
  wxString parameters;
  int timeout = 0;

 private:
  void CreateControls() override;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(RunProgramDialog);
  wxDECLARE_EVENT_TABLE();
};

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
