#include "manager/commands/printer_commands.h"

#include "common/exception.h"
#include "common/log.h"
#include "common/printers/printers.h"
#include "common/settings.h"
#include "manager/seams/seams.h"
#include "manager/transactions/command_failure.h"
#include "manager/transactions/printer_transactions.h"
#include "platform/printui/printui.h"

namespace manager {
namespace {

namespace pui = platform::printui;
namespace sp = platform::spooler;

constexpr unsigned kLineTestPrint = 101;
constexpr unsigned kLinePrinterCommand = 120;

void ShowMessage(const std::wstring& text) {
  CurrentSeams().prompts->ShowMessage({text, L"Message", Buttons::kOk, Icon::kNone});
}

std::wstring DeleteQuestion(const std::wstring& name) {
  return L"Are you sure you want to remove the printer \"" + name + L"\" and all its actions?";
}

// The port's actions become `actions`, in the configuration as it is now.
void SaveActions(const std::wstring& port_name, const Actions& actions) {
  Settings settings = LoadConfiguration();
  settings.ports().FindByPipeName(port_name)->actions().children().children() = actions.children();
  CurrentSeams().configuration->SaveAndNotify(settings);
}

}  // namespace

PrinterCommands::PrinterCommands(IPrinterListView& view, PrinterWizardFactory wizards,
                                 TestPrinterChooser choose_test_printer)
    : view_(view), wizards_(std::move(wizards)), choose_test_printer_(std::move(choose_test_printer)) {}

std::unique_ptr<IProgress> PrinterCommands::OpenProgress(const std::wstring& title,
                                                         const std::wstring& message) {
  std::unique_ptr<IProgress> progress =
      CurrentSeams().progress->Open(title, message, 100, view_.FrameHandle());
  progress->Update(10);
  return progress;
}

void PrinterCommands::ShowWarning(const std::wstring& text) {
  Log::Instance().Error(text, true, view_.FrameHandle());
}

// ---- New ---------------------------------------------------------------------

void PrinterCommands::New() {
  const std::optional<std::wstring> failure = FailureOf(
      [&] {
        std::unique_ptr<IPrinterWizard> wizard = wizards_();
        if (!wizard->RunWizard()) return;
        const NewPrinter printer{wizard->GetPrinterName(), wizard->GetDriverName(),
                                 wizard->GetActions()};
        CreateVirtualPrinter(printer, view_.FrameHandle(),
                             [&] { view_.RefreshAndSelectPrinter(printer.name); });
      },
      L"Unknow exception");
  if (failure) ShowMessage(*failure);
  view_.EnableAndFocusFrame();
}

// ---- Edit --------------------------------------------------------------------

void PrinterCommands::Edit() {
  const std::wstring name = view_.GetSelectedPrinter();
  if (!name.empty()) EditPrinter(name);
}

// The queue goes without Commit, also after a success: what was done stays,
// and a failure undoes only the rename steps.
void PrinterCommands::EditPrinter(const std::wstring& old_name) {
  StepQueue queue;
  std::unique_ptr<IProgress> progress;
  const std::optional<std::wstring> failure = FailureOf(
      [&] {
        std::unique_ptr<IPrinterWizard> wizard = wizards_();
        const PrinterAsIs printer = PresetWizard(*wizard, old_name);
        if (!wizard->RunWizard()) return;
        progress = OpenProgress(L"Edit Virtual Printer - Progress", L"Starting");
        ApplyEdit(*wizard, printer, queue, *progress);
      },
      L"Unknown error in ManagerFrame::OnToolEditClick");
  progress.reset();
  if (failure) ReportAndRollBack(queue, *failure);
}

PrinterCommands::PrinterAsIs PrinterCommands::PresetWizard(IPrinterWizard& wizard,
                                                           const std::wstring& name) {
  PrinterAsIs printer{name, {}, {}};
  {
    const SmartPrinterHandle handle(name, sp::PRINTER_ACCESS_USE);
    printer.driver = handle.GetDriverName();
    printer.port_name = handle.GetPortName();
  }
  // Read for the wizard only: the change goes into a configuration loaded
  // after the wizard has closed, so what others save meanwhile stays.
  const Settings settings = LoadConfiguration();
  wizard.SetActions(settings.ports().FindByPipeName(printer.port_name)->actions().children());
  wizard.SetPrinterName(name);
  wizard.SetDriverName(printer.driver);
  wizard.SetTitle(kEditWizardTitle);
  return printer;
}

void PrinterCommands::ApplyEdit(IPrinterWizard& wizard, const PrinterAsIs& printer,
                                StepQueue& queue, IProgress& progress) {
  const std::wstring new_driver = wizard.GetDriverName();
  if (new_driver != printer.driver) {
    progress.Update(20, L"Changing printer driver");
    SmartPrinterHandle(printer.name, sp::PRINTER_ALL_ACCESS).SetDriverName(new_driver);
  }
  progress.Update(40, L"Saving printer actions");
  SaveActions(printer.port_name, wizard.GetActions());
  const std::wstring new_name = wizard.GetPrinterName();
  if (new_name != printer.name) {
    RenameVirtualPrinter(queue, progress, printer.name, new_name, view_.FrameHandle());
    // Rebuilt rather than relabelled: the list is sorted by name, so the
    // renamed printer may belong elsewhere in it.
    view_.RefreshAndSelectPrinter(new_name);
  }
  FinishProgress(progress, L"Edit complete");
}

// ---- Delete ------------------------------------------------------------------

void PrinterCommands::Delete() {
  const std::wstring name = view_.GetSelectedPrinter();
  if (name.empty()) return;
  const Answer answer = CurrentSeams().prompts->ShowMessage(
      {DeleteQuestion(name), L"Delete Printer", Buttons::kYesNo, Icon::kNone});
  if (answer != Answer::kYes) return;
  DeletePrinter(name);
}

// Nothing is undone when a later stage fails: a printer deleted stays
// deleted, and the configuration is saved only once the spooler's port is
// gone, so a Port stays as long as its pipe port does.
void PrinterCommands::DeletePrinter(const std::wstring& name) {
  std::unique_ptr<IProgress> progress;
  const std::optional<std::wstring> failure = FailureOf(
      [&] {
        progress = OpenProgress(L"Delete Virtual Printer - Progress", L"Opening printer");
        SmartPrinterHandle printer(name, sp::PRINTER_ALL_ACCESS);
        const std::wstring port_name = printer.GetPortName();
        progress->Update(25, L"Deleting printer");
        printer.DeletePrinter(SeamSleeper());
        progress->Update(50, L"Updating window");
        view_.DeletePrinterRow(name);
        progress->Update(75, L"Removing port");
        Settings settings = LoadConfiguration();
        settings.ports().Remove(port_name);
        DeletePortWithRetry(view_.FrameHandle(), port_name, SeamSleeper());
        CurrentSeams().configuration->SaveAndNotify(settings);
        FinishProgress(*progress, L"Deletion complete");
      },
      L"Unknown exception in ManagerFrame::OnToolDeleteClick");
  progress.reset();
  if (failure) ShowWarning(*failure);
}

// ---- Test print, properties, preferences ---------------------------------------

void PrinterCommands::TestPrint() {
  const std::wstring name = view_.GetSelectedPrinter();
  if (!name.empty()) TestPrint(name);
}

void PrinterCommands::TestPrint(const std::wstring& printer_name) {
  const std::optional<std::wstring> failure = FailureOf(
      [&] {
        const std::optional<std::wstring> chosen =
            choose_test_printer_(GetPrinterNames(true), printer_name);
        if (!chosen) return;
        const std::uint32_t error = CurrentSeams().printer_ui->InvokePrinterCommand(
            nullptr, pui::kPrintActionTestPage, *chosen);
        if (error != 0) throw Exception(error, kLineTestPrint, L"testprint");
      },
      L"Unknown exception in ManagerFrame::OnToolTestPrintClick");
  if (failure) ShowWarning(*failure);
}

void PrinterCommands::Properties() {
  PrinterCommand(pui::kPrintActionProperties, L"OnMenuPrinterPropertiesClick");
}

void PrinterCommands::Preferences() {
  PrinterCommand(pui::kPrintActionDocumentDefaults, L"OnMenuPrintingPreferencesClick");
}

// The dialogs show what they cannot save themselves; a printer that cannot
// be opened at all (renamed or deleted meanwhile) is reported here.
void PrinterCommands::PrinterCommand(std::uint32_t action, const wchar_t* handler) {
  const std::optional<std::wstring> failure = FailureOf(
      [&] {
        const std::uint32_t error = CurrentSeams().printer_ui->InvokePrinterCommand(
            view_.FrameHandle(), action, view_.GetSelectedPrinter());
        if (error != 0) throw Exception(error, kLinePrinterCommand, L"printercommands");
      },
      std::wstring(L"Unknown exception in ManagerFrame::") + handler);
  if (failure) ShowWarning(*failure);
}

}  // namespace manager
