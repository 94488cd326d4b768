#include "manager/transactions/printer_transactions.h"

#include "manager/transactions/command_failure.h"
#include "manager/transactions/printer_steps.h"

using manager::CurrentSeams;

namespace {

void ShowMessage(const std::wstring& text) {
  manager::MessageBoxRequest box;
  box.text = text;
  box.caption = L"Message";
  CurrentSeams().prompts->ShowMessage(box);
}

}  // namespace

void ReportAndRollBack(StepQueue& queue, const std::wstring& message) {
  ShowMessage(message);
  for (const std::wstring& failure : queue.Rollback()) ShowMessage(failure);
}

void FinishProgress(manager::IProgress& progress, const std::wstring& message) {
  progress.Update(99, message);
  CurrentSeams().sleeper->Sleep(std::chrono::milliseconds(kCompletePauseMs));
}

bool CreateVirtualPrinter(const NewPrinter& printer, WindowHandle owner,
                          const std::function<void()>& show_printer) {
  StepQueue queue;
  std::unique_ptr<manager::IProgress> progress = CurrentSeams().progress->Open(
      L"Create Virtual Printer - Progress", L"Creating port", 100, owner);
  const std::optional<std::wstring> failure = manager::FailureOf(
      [&] {
        progress->Update(10);
        queue.Execute(std::make_shared<CreatePipePortStep>(printer.name, printer.actions));
        progress->Update(33, L"Creating printer");
        queue.Execute(std::make_shared<CreatePrinterStep>(printer.name, printer.driver));
        progress->Update(66, L"Updating window");
        if (show_printer) show_printer();
        queue.Commit();
        FinishProgress(*progress, L"Complete");
      },
      L"Unknow exception");
  progress.reset();
  if (failure) ReportAndRollBack(queue, *failure);
  return !failure;
}

void RenameVirtualPrinter(StepQueue& queue, manager::IProgress& progress,
                          const std::wstring& old_name, const std::wstring& new_name,
                          WindowHandle owner) {
  progress.Update(60, L"Renaming printer");
  queue.Execute(std::make_shared<RenamePrinterStep>(old_name, new_name));
  progress.Update(70, L"Copying port");
  queue.Execute(std::make_shared<CopyPortStep>(old_name, new_name));
  progress.Update(90, L"Setting port");
  queue.Execute(std::make_shared<SetPortStep>(new_name, PipeNameOf(old_name), PipeNameOf(new_name)));
  progress.Update(95, L"Deleting old port");
  queue.Execute(std::make_shared<DeletePortStep>(PipeNameOf(old_name), owner));
}
