#include "manager/printer_commands.h"

#include "common/exception.h"
#include "common/log.h"
#include "common/printers/printers.h"
#include "common/settings.h"
#include "manager/printer_transactions.h"
#include "manager/seams.h"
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

void Pause() {
  CurrentSeams().sleeper->Sleep(std::chrono::milliseconds(kCompletePauseMs));
}

std::wstring DeleteQuestion(const std::wstring& name) {
  return L"Are you sure you want to remove the printer \"" + name + L"\" and all its actions?";
}

}  // namespace

PrinterCommands::PrinterCommands(IPrinterListView& view, PrinterWizardFactory wizards,
                                 TestPrinterChooser choose_test_printer)
    : view_(view), wizards_(std::move(wizards)), choose_test_printer_(std::move(choose_test_printer)) {}

// ---- New ---------------------------------------------------------------------

void PrinterCommands::New() {
  try {
    std::unique_ptr<IPrinterWizard> wizard = wizards_();
    if (wizard->RunWizard()) {
      const NewPrinter printer{wizard->GetPrinterName(), wizard->GetDriverName(),
                               wizard->GetActions()};
      CreateVirtualPrinter(printer, view_.FrameHandle(),
                           [&] { view_.RefreshAndSelectPrinter(printer.name); });
    }
  } catch (const Exception& e) {
    ShowMessage(e.Message());
  } catch (...) {
    ShowMessage(L"Unknow exception");
  }
  view_.EnableAndFocusFrame();
}

// ---- Edit --------------------------------------------------------------------

void PrinterCommands::Edit() {
  const std::wstring name = view_.GetSelectedPrinter();
  if (!name.empty()) EditPrinter(name);
}

void PrinterCommands::EditPrinter(const std::wstring& old_name) {
  StepQueue queue;
  std::unique_ptr<IProgress> progress;
  std::wstring failure;
  try {
    std::unique_ptr<IPrinterWizard> wizard = wizards_();
    std::wstring old_driver;
    std::wstring port_name;
    {
      const SmartPrinterHandle printer(old_name, sp::PRINTER_ACCESS_USE);
      old_driver = printer.GetDriverName();
      port_name = printer.GetPortName();
    }
    {
      // Read for the wizard only: the change goes into a configuration
      // loaded after the wizard has closed.
      Settings settings;
      CurrentSeams().configuration->Load(settings);
      wizard->SetActions(settings.ports().FindByPipeName(port_name)->actions().children());
    }
    wizard->SetPrinterName(old_name);
    wizard->SetDriverName(old_driver);
    wizard->SetTitle(kEditWizardTitle);
    if (!wizard->RunWizard()) return;

    progress = CurrentSeams().progress->Open(L"Edit Virtual Printer - Progress", L"Starting", 100,
                                             view_.FrameHandle());
    progress->Update(10);
    const std::wstring new_driver = wizard->GetDriverName();
    if (new_driver != old_driver) {
      progress->Update(20, L"Changing printer driver");
      SmartPrinterHandle printer(old_name, sp::PRINTER_ALL_ACCESS);
      printer.SetDriverName(new_driver);
    }
    progress->Update(40, L"Saving printer actions");
    {
      Settings settings;
      CurrentSeams().configuration->Load(settings);
      settings.ports().FindByPipeName(port_name)->actions().children().children() =
          wizard->GetActions().children();
      CurrentSeams().configuration->SaveAndNotify(settings);
    }
    const std::wstring new_name = wizard->GetPrinterName();
    if (new_name != old_name) {
      RenameVirtualPrinter(queue, *progress, old_name, new_name, view_.FrameHandle());
      view_.RenamePrinterRow(old_name, new_name);
    }
    progress->Update(99, L"Edit complete");
    Pause();
    return;  // the queue goes without Commit: what was done stays
  } catch (const Exception& e) {
    failure = e.Message();
  } catch (...) {
    failure = L"Unknown error in ManagerFrame::OnToolEditClick";
  }
  progress.reset();
  ReportAndRollBack(queue, failure);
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

void PrinterCommands::DeletePrinter(const std::wstring& name) {
  std::unique_ptr<IProgress> progress;
  std::wstring failure;
  try {
    progress = CurrentSeams().progress->Open(L"Delete Virtual Printer - Progress",
                                             L"Opening printer", 100, view_.FrameHandle());
    progress->Update(10);
    SmartPrinterHandle printer(name, sp::PRINTER_ALL_ACCESS);
    const std::wstring port_name = printer.GetPortName();
    progress->Update(25, L"Deleting printer");
    printer.DeletePrinter(SeamSleeper());
    progress->Update(50, L"Updating window");
    view_.DeletePrinterRow(name);
    progress->Update(75, L"Removing port");
    Settings settings;
    CurrentSeams().configuration->Load(settings);
    settings.ports().Remove(port_name);
    DeletePortWithRetry(view_.FrameHandle(), port_name, SeamSleeper());
    CurrentSeams().configuration->SaveAndNotify(settings);
    progress->Update(99, L"Deletion complete");
    Pause();
    return;
  } catch (const Exception& e) {
    failure = e.Message();
  } catch (...) {
    failure = L"Unknown exception in ManagerFrame::OnToolDeleteClick";
  }
  progress.reset();
  Log::Instance().Error(failure, true, view_.FrameHandle());
}

// ---- Test print, properties, preferences ---------------------------------------

void PrinterCommands::TestPrint() {
  const std::wstring name = view_.GetSelectedPrinter();
  if (!name.empty()) TestPrint(name);
}

void PrinterCommands::TestPrint(const std::wstring& printer_name) {
  try {
    const std::optional<std::wstring> chosen =
        choose_test_printer_(GetPrinterNames(true), printer_name);
    if (!chosen) return;
    const std::uint32_t error = CurrentSeams().printer_ui->InvokePrinterCommand(
        nullptr, pui::kPrintActionTestPage, *chosen);
    if (error != 0) throw Exception(error, kLineTestPrint, L"testprint");
  } catch (const Exception& e) {
    Log::Instance().Error(e.Message(), true, view_.FrameHandle());
  } catch (...) {
    Log::Instance().Error(L"Unknown exception in ManagerFrame::OnToolTestPrintClick", true,
                          view_.FrameHandle());
  }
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
  try {
    const std::uint32_t error = CurrentSeams().printer_ui->InvokePrinterCommand(
        view_.FrameHandle(), action, view_.GetSelectedPrinter());
    if (error != 0) throw Exception(error, kLinePrinterCommand, L"printercommands");
  } catch (const Exception& e) {
    Log::Instance().Error(e.Message(), true, view_.FrameHandle());
  } catch (...) {
    Log::Instance().Error(std::wstring(L"Unknown exception in ManagerFrame::") + handler, true,
                          view_.FrameHandle());
  }
}

}  // namespace manager
