#include "manager/transactions/printer_steps.h"

#include <algorithm>

#include "common/exception.h"
#include "common/printers/printer_admin.h"
#include "common/printers/printers.h"
#include "common/settings.h"
#include "manager/seams/seams.h"
#include "platform/error.h"

namespace sp = platform::spooler;
using manager::CurrentSeams;

namespace {

constexpr const wchar_t* kFile = L"configtransactions";
constexpr unsigned kLineCreatePort = 40;
constexpr unsigned kLineAddPrinter = 87;
constexpr unsigned kLineCopyPort = 154;
constexpr unsigned kLineRestorePort = 237;

constexpr int kAddPrinterTries = 11;
constexpr std::uint32_t kAddPrinterPauseMs = 1000;

constexpr const wchar_t* kComment = L"Kestrune - Virtual Printer";

// Adds a port of the local monitor; the spooler's error, 0 on success.
win::DWORD AddLocalMonitorPort(const std::wstring& pipe_name) {
  return sp::AddPortEx(pipe_name, sp::kLocalPortMonitor);
}

// Takes back a spooler port this code created, on a path that is already
// failing: the first error is the one the caller reports, so this one is
// dropped.
void DropCreatedPort(const std::wstring& pipe_name) { (void)sp::DeletePort(pipe_name); }

// Saves; when the save fails, `undo` takes back the spooler change made
// before it, and the save's error goes on.
template <typename Undo>
void SaveOrUndo(const Settings& settings, Undo undo) {
  try {
    CurrentSeams().configuration->SaveAndNotify(settings);
  } catch (...) {
    undo();
    throw;
  }
}

// Puts the Ports back as they were before a Port labelled `label` was added
// or replaced: `replaced` back in place, or the added one removed.
void RestorePorts(Ports& ports, const std::wstring& label, const std::shared_ptr<Port>& replaced) {
  if (replaced) {
    ports.AddOrReplace(replaced);
  } else {
    ports.Remove(PipeNameOf(label));
  }
}

// The Port labelled `label`, or null.
std::shared_ptr<Port> FindLabel(const Ports& ports, const std::wstring& label) {
  for (const auto& port : ports.ports()) {
    if (port->actions().Label() == label) return port;
  }
  return nullptr;
}

}  // namespace

std::wstring PipeNameOf(const std::wstring& printer_name) { return kPipePortPrefix + printer_name; }

win::DWORD AddVirtualPrinter(const std::wstring& printer_name, const std::wstring& driver_name) {
  sp::PrinterInfo2 info;
  info.printer_name = printer_name;
  info.port_name = PipeNameOf(printer_name);
  info.driver_name = driver_name;
  info.comment = kComment;
  info.print_processor = sp::kPrintProcessor;
  info.attributes = sp::PRINTER_ATTRIBUTE_QUEUED | sp::PRINTER_ATTRIBUTE_RAW_ONLY;
  sp::PrinterHandle handle = nullptr;
  const win::DWORD error = sp::AddPrinter(info, &handle);
  if (error == win::ERROR_SUCCESS) sp::ClosePrinter(handle);
  return error;
}

// ---- CreatePipePortStep ---------------------------------------------------------

CreatePipePortStep::CreatePipePortStep(std::wstring printer_name, const Actions& actions)
    : printer_name_(std::move(printer_name)) {
  actions_.children() = actions.children();
}

void CreatePipePortStep::Do() {
  Settings settings = manager::LoadConfiguration();
  auto port = std::make_shared<Port>();
  port->SetName(printer_name_);
  port->actions().children().children() = actions_.children();
  replaced_ = FindLabel(settings.ports(), printer_name_);
  settings.ports().AddOrReplace(port);

  const std::wstring pipe = PipeNameOf(printer_name_);
  const win::DWORD error = AddLocalMonitorPort(pipe);
  // The local monitor answers a port that exists already with 87: the
  // printer simply takes that port.
  if (error != win::ERROR_SUCCESS && error != win::ERROR_INVALID_PARAMETER) {
    throw Exception(error, kLineCreatePort, kFile);
  }
  created_port_ = error == win::ERROR_SUCCESS;
  SaveOrUndo(settings, [&] {
    if (created_port_) DropCreatedPort(pipe);
  });
}

void CreatePipePortStep::Undo() {
  // The printer that used the port is gone by now (its step was undone
  // first), so the port can go before the configuration forgets it.
  if (created_port_) DeletePortWithRetry(nullptr, PipeNameOf(printer_name_), manager::SeamSleeper());
  Settings settings = manager::LoadConfiguration();
  RestorePorts(settings.ports(), printer_name_, replaced_);
  CurrentSeams().configuration->SaveAndNotify(settings);
}

// ---- CreatePrinterStep ----------------------------------------------------------

CreatePrinterStep::CreatePrinterStep(std::wstring printer_name, std::wstring driver_name)
    : printer_name_(std::move(printer_name)), driver_name_(std::move(driver_name)) {}

void CreatePrinterStep::Do() {
  for (int attempt = 0;; ++attempt) {
    const win::DWORD error = AddVirtualPrinter(printer_name_, driver_name_);
    if (error == win::ERROR_SUCCESS) return;
    if (attempt == kAddPrinterTries - 1 || error != win::ERROR_UNKNOWN_PORT) {
      throw Exception(error, kLineAddPrinter, kFile);
    }
    // The spooler has not taken in the new port yet; listing the printers
    // makes it enumerate its ports again.
    CurrentSeams().sleeper->Sleep(std::chrono::milliseconds(kAddPrinterPauseMs));
    GetPrinterNames(true);
  }
}

void CreatePrinterStep::Undo() {
  SmartPrinterHandle printer(printer_name_, sp::PRINTER_ALL_ACCESS);
  printer.DeletePrinter(manager::SeamSleeper());
}

// ---- RenamePrinterStep ----------------------------------------------------------

RenamePrinterStep::RenamePrinterStep(std::wstring old_name, std::wstring new_name)
    : old_name_(std::move(old_name)), new_name_(std::move(new_name)) {}

void RenamePrinterStep::Do() {
  SmartPrinterHandle printer(old_name_, sp::PRINTER_ALL_ACCESS);
  RenamePrinter(printer, new_name_);
}

void RenamePrinterStep::Undo() {
  SmartPrinterHandle printer(new_name_, sp::PRINTER_ALL_ACCESS);
  RenamePrinter(printer, old_name_);
}

// ---- CopyPortStep ---------------------------------------------------------------

CopyPortStep::CopyPortStep(std::wstring from_name, std::wstring to_name)
    : from_name_(std::move(from_name)), to_name_(std::move(to_name)) {}

void CopyPortStep::Do() {
  Settings settings = manager::LoadConfiguration();
  const std::shared_ptr<Port> from = settings.ports().FindByPipeName(PipeNameOf(from_name_));
  // The copy shares the action objects and keeps the list's UID, so state
  // kept under those UIDs carries over to the new name.
  auto copy = std::make_shared<Port>();
  const ActionList& list = from->actions();
  copy->actions().children().children() = list.children().children();
  copy->actions().SetUid(list.Uid());
  copy->actions().SetEnableLoadBalancing(list.EnableLoadBalancing());
  copy->SetName(to_name_);
  replaced_ = FindLabel(settings.ports(), to_name_);
  settings.ports().AddOrReplace(copy);

  const std::wstring pipe = PipeNameOf(to_name_);
  // Here a port that exists already is an error: it belongs to someone else.
  if (win::DWORD error = AddLocalMonitorPort(pipe)) throw Exception(error, kLineCopyPort, kFile);
  SaveOrUndo(settings, [&] { DropCreatedPort(pipe); });
}

void CopyPortStep::Undo() {
  // The printer is back on its old port by now (SetPortStep is undone
  // first), so the new port is free to go; without this the same rename
  // could never be tried again.
  DeletePortWithRetry(nullptr, PipeNameOf(to_name_), manager::SeamSleeper());
  Settings settings = manager::LoadConfiguration();
  RestorePorts(settings.ports(), to_name_, replaced_);
  CurrentSeams().configuration->SaveAndNotify(settings);
}

// ---- SetPortStep ----------------------------------------------------------------

SetPortStep::SetPortStep(std::wstring printer_name, std::wstring old_port, std::wstring new_port)
    : printer_name_(std::move(printer_name)),
      old_port_(std::move(old_port)),
      new_port_(std::move(new_port)) {}

void SetPortStep::Do() {
  SmartPrinterHandle printer(printer_name_, sp::PRINTER_ALL_ACCESS);
  printer.SetPort(new_port_);
}

void SetPortStep::Undo() {
  SmartPrinterHandle printer(printer_name_, sp::PRINTER_ALL_ACCESS);
  printer.SetPort(old_port_);
}

// ---- DeletePortStep -------------------------------------------------------------

DeletePortStep::DeletePortStep(std::wstring pipe_name, WindowHandle owner)
    : pipe_name_(std::move(pipe_name)), owner_(owner) {}

void DeletePortStep::Do() {
  Settings settings = manager::LoadConfiguration();
  deleted_ = settings.ports().FindByPipeName(pipe_name_);
  const Ports::List& list = settings.ports().ports();
  deleted_index_ = std::find(list.begin(), list.end(), deleted_) - list.begin();
  settings.ports().Remove(pipe_name_);
  DeletePortWithRetry(owner_, pipe_name_, manager::SeamSleeper());
  // The earlier steps' Undo expect the old port to be there.
  SaveOrUndo(settings, [&] { AddLocalMonitorPort(pipe_name_); });
}

void DeletePortStep::Undo() {
  if (win::DWORD error = AddLocalMonitorPort(pipe_name_)) throw Exception(error, kLineRestorePort, kFile);
  Settings settings = manager::LoadConfiguration();
  Ports::List& list = settings.ports().ports();
  const std::wstring& label = deleted_->actions().Label();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const auto& port) { return port->actions().Label() == label; }),
             list.end());
  list.insert(list.begin() + std::min(deleted_index_, list.size()), deleted_);
  CurrentSeams().configuration->SaveAndNotify(settings);
}
