// The main window's commands on one virtual printer: New, Edit, Delete,
// Test Print, and the spooler's printer properties and printing preferences.
//
// The commands know the window only through IPrinterListView and the
// create-printer wizard only through IPrinterWizard, so each runs in a test
// with fakes; the main window's controller hands its handlers to them.
//
// Every command catches and reports its own failures (a box captioned
// "Message" for New and Edit, the log's warning box for the others), so no
// exception leaves it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/actions/actions.h"
#include "ktjob/ilog.h"

class StepQueue;

namespace manager {

// The printer list and the frame it sits in.
class IPrinterListView {
 public:
  virtual ~IPrinterListView() = default;
  // The text of the selected row; empty when no row is selected.
  virtual std::wstring GetSelectedPrinter() = 0;
  // Rebuilds the list from the spooler and selects the row of that name
  // (which enables the Test tool); after New and after a rename.
  virtual void RefreshAndSelectPrinter(const std::wstring& name) = 0;
  virtual void DeletePrinterRow(const std::wstring& name) = 0;
  // Enables the main frame and gives it the keyboard focus.
  virtual void EnableAndFocusFrame() = 0;
  virtual WindowHandle FrameHandle() = 0;
};

// The create-printer wizard as the commands drive it.
class IPrinterWizard {
 public:
  virtual ~IPrinterWizard() = default;
  virtual void SetActions(const Actions& actions) = 0;
  virtual void SetPrinterName(const std::wstring& name) = 0;
  virtual void SetDriverName(const std::wstring& name) = 0;
  virtual void SetTitle(const std::wstring& title) = 0;
  // True when the person pressed Finish.
  virtual bool RunWizard() = 0;
  virtual std::wstring GetPrinterName() = 0;
  virtual std::wstring GetDriverName() = 0;
  virtual Actions GetActions() = 0;
};

// Makes a fresh wizard for one command run.
using PrinterWizardFactory = std::function<std::unique_ptr<IPrinterWizard>()>;

// The test-print dialog: offers `printers` with `selected` preselected (none
// when it is not among them); the printer chosen, or nothing when the
// person cancelled.
using TestPrinterChooser = std::function<std::optional<std::wstring>(
    const std::vector<std::wstring>& printers, const std::wstring& selected)>;

// The wizard's title when Edit runs it.
inline constexpr const wchar_t* kEditWizardTitle = L"Edit Virtual Printer";

class IProgress;

class PrinterCommands {
 public:
  PrinterCommands(IPrinterListView& view, PrinterWizardFactory wizards,
                  TestPrinterChooser choose_test_printer);

  void New();
  void Edit();
  void Delete();
  void TestPrint();
  void Properties();
  void Preferences();

  // The test page on a printer of the caller's choosing (the selected row).
  void TestPrint(const std::wstring& printer_name);

 private:
  // The printer being edited, as the spooler has it before the edit.
  struct PrinterAsIs {
    std::wstring name;
    std::wstring driver;
    std::wstring port_name;
  };

  void EditPrinter(const std::wstring& old_name);
  // Reads the printer and its Port and presets the wizard with them and
  // the title "Edit Virtual Printer" ("Port not found" without a Port).
  PrinterAsIs PresetWizard(IPrinterWizard& wizard, const std::wstring& name);
  // Applies what the finished wizard says: driver, actions, then the rename
  // steps (left in `queue` for the caller to undo on failure).
  void ApplyEdit(IPrinterWizard& wizard, const PrinterAsIs& printer, StepQueue& queue,
                 IProgress& progress);
  void DeletePrinter(const std::wstring& name);
  void PrinterCommand(std::uint32_t action, const wchar_t* handler);
  // An application-modal progress dialog over the frame, at 10.
  std::unique_ptr<IProgress> OpenProgress(const std::wstring& title, const std::wstring& message);
  // The log's warning box over the frame (the text is also logged).
  void ShowWarning(const std::wstring& text);

  IPrinterListView& view_;
  PrinterWizardFactory wizards_;
  TestPrinterChooser choose_test_printer_;
};

}  // namespace manager
