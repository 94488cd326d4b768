// The two printer transactions: creating a virtual printer and renaming one.
//
// Both run their steps through a StepQueue behind an application-modal
// progress dialog (the progress seam). When a step fails, the dialog closes,
// the failure is shown in a box captioned "Message", and only then are the
// steps done so far undone, last first; an undo that fails too is shown in a
// box of its own after the others have run.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/actions/actions.h"
#include "ktjob/ilog.h"
#include "manager/seams/seams.h"
#include "manager/transactions/step_queue.h"

struct NewPrinter {
  std::wstring name;
  std::wstring driver;
  Actions actions;  // the wizard's list: the same action objects
};

// Creates the printer: its Port, its pipe port and the printer, under the
// dialog "Create Virtual Printer - Progress". `show_printer` refreshes the
// printer list and selects the new row; it runs before the steps are
// committed, so its failure undoes them too. Returns whether the printer was
// created. A failure that is no Exception shows "Unknow exception".
bool CreateVirtualPrinter(const NewPrinter& printer, WindowHandle owner,
                          const std::function<void()>& show_printer);

// The rename steps of the edit command, run inside its open progress dialog
// (updates 60, 70, 90 and 95). Throws at the first failing step, leaving the
// steps done so far in `queue` for the caller to report and roll back
// (ReportAndRollBack).
void RenameVirtualPrinter(StepQueue& queue, manager::IProgress& progress,
                          const std::wstring& old_name, const std::wstring& new_name,
                          WindowHandle owner);

// Shows `message` in the "Message" box, then rolls the queue back and shows
// every failed undo the same way.
void ReportAndRollBack(StepQueue& queue, const std::wstring& message);

// The pause with which a command lets its last progress stage be seen.
inline constexpr int kCompletePauseMs = 1000;

// A command's last progress stage: 99 with `message`, shown for
// kCompletePauseMs (through the sleeper seam).
void FinishProgress(manager::IProgress& progress, const std::wstring& message);
