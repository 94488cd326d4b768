#include "manager/commands/configuration_commands.h"

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "common/actions/actionlist.h"
#include "common/drivers.h"
#include "common/exception.h"
#include "common/printers/printers.h"
#include "common/printers/smartprinterhandle.h"
#include "common/settings.h"
#include "manager/seams/seams.h"
#include "manager/transactions/command_failure.h"
#include "manager/transactions/printer_steps.h"
#include "manager/transactions/printer_transactions.h"
#include "platform/spooler/spooler.h"
#include "platform/winerror.h"

namespace manager {
namespace {

namespace sp = platform::spooler;

constexpr const wchar_t* kFile = L"mainframecontroller";
constexpr unsigned kLineAddPrinter = 605;
constexpr unsigned kLineEnumPorts = 788;

constexpr const wchar_t* kBackupWildcard = L"*.ktbackup";
constexpr int kRestoreFirstPosition = 50;
constexpr int kRestoreSpread = 45;

FileRequest BackupFileRequest(FileRequest::Mode mode, WindowHandle owner) {
  FileRequest request;
  request.mode = mode;
  request.title = L"Backup";
  request.wildcard = kBackupWildcard;
  request.overwrite_prompt = mode == FileRequest::Mode::kSave;
  request.owner = owner;
  return request;
}

// The pipe ports of the local monitor, in the spooler's order.
std::vector<std::wstring> PipePorts() {
  std::vector<sp::PortInfo2> ports;
  if (const win::DWORD error = sp::EnumPorts(&ports); error != win::ERROR_SUCCESS) {
    throw Exception(error, kLineEnumPorts, kFile);
  }
  std::vector<std::wstring> names;
  for (const auto& port : ports) {
    if (port.monitor_name == sp::kLocalMonitorName && port.port_name.starts_with(kPipePortPrefix)) {
      names.push_back(port.port_name);
    }
  }
  return names;
}

std::wstring PurgeQuestion(const std::vector<std::wstring>& ports) {
  std::wstring text =
      L"The following Kestrune ports have no assigned printer, would you like to delete them?\n";
  for (const auto& port : ports) text += L"\r\n" + port;
  return text;
}

std::wstring Joined(const std::vector<std::wstring>& lines) {
  std::wstring text;
  for (const auto& line : lines) text += (text.empty() ? L"" : L"\n") + line;
  return text;
}

// The printer of a Port on its pipe port, which the caller has added. A
// failure takes the pipe port back and raises.
void MakePrinterOnPipePort(const Port& port) {
  if (const win::DWORD error = AddVirtualPrinter(port.Name(), port.DriverName())) {
    (void)sp::DeletePort(PipeNameOf(port.Name()));  // the printer's error is the one to report
    throw Exception(error, kLineAddPrinter, kFile);
  }
}

// Takes back a printer the restore made and its pipe port; the failure's
// text, or nothing.
std::optional<std::wstring> TakeBack(const Port& port) {
  try {
    SmartPrinterHandle(port.Name(), sp::PRINTER_ALL_ACCESS).DeletePrinter(SeamSleeper());
    DeletePortWithRetry(nullptr, PipeNameOf(port.Name()), SeamSleeper());
    return std::nullopt;
  } catch (const Exception& e) {
    return port.Name() + L": " + e.Message();
  }
}

// Makes the pipe port and the printer of each Port, in order, with a row
// for each printer made, and leaves in `ports` only the Ports whose printer
// was made. The text of each failure.
std::vector<std::wstring> MakePrinters(IConfigurationView& view, Ports::List& ports,
                                       IProgress& progress) {
  const int count = static_cast<int>(ports.size());
  const int step = count == 0 ? kRestoreSpread : kRestoreSpread / count;
  int position = kRestoreFirstPosition;
  std::vector<std::wstring> failures;
  Ports::List made;
  for (const auto& port : ports) {
    progress.Update(position, L"Adding port " + port->Name());
    try {
      AddPipePort(PipeNameOf(port->Name()));
      progress.Update(position, L"Restoring printer " + port->Name());
      MakePrinterOnPipePort(*port);
      made.push_back(port);
      view.InsertPrinterRow(port->Name());
    } catch (const Exception& e) {
      failures.push_back(port->Name() + L": " + e.Message());
    }
    position += step;
  }
  ports = made;
  return failures;
}

// Saves the restored configuration, which describes exactly the printers
// made. When it cannot be saved, the printers go again (no printer is left
// without its Port in the configuration there is), and each failure is added
// to `failures`.
void SaveRestored(IConfigurationView& view, const Settings& restored,
                  std::vector<std::wstring>& failures) {
  try {
    CurrentSeams().configuration->SaveAndNotify(restored);
  } catch (const Exception& e) {
    failures.push_back(e.Message());
    for (const auto& port : restored.ports().ports()) {
      if (auto failure = TakeBack(*port)) failures.push_back(*failure);
    }
    view.RebuildPrinterList();
  }
}

}  // namespace

ConfigurationCommands::ConfigurationCommands(IConfigurationView& view, DriverResolver resolve_driver,
                                             GlobalListEditor edit_list)
    : view_(view), resolve_driver_(std::move(resolve_driver)), edit_list_(std::move(edit_list)) {}

void ConfigurationCommands::ShowError(const std::wstring& text) {
  CurrentSeams().prompts->ShowMessage(
      {text, L"Kestrune", Buttons::kOk, Icon::kError, view_.FrameHandle()});
}

// ---- Before and After ------------------------------------------------------------

void ConfigurationCommands::EditBeforeActions() { EditGlobalList(true); }
void ConfigurationCommands::EditAfterActions() { EditGlobalList(false); }

void ConfigurationCommands::EditGlobalList(bool before) {
  try {
    auto list_of = [before](Settings& settings) -> ActionList& {
      return before ? settings.ports().Before() : settings.ports().After();
    };
    Settings edited = LoadConfiguration();
    ActionList& list = list_of(edited);
    list.SetName(before ? L"Before Actions" : L"After Actions");
    if (!edit_list_(list)) return;
    // The edited list goes into the configuration as it is now: a printer
    // added or changed while the editor was open stays.
    Settings current = LoadConfiguration();
    list_of(current) = list;
    CurrentSeams().configuration->SaveAndNotify(current);
  } catch (const Exception& e) {
    ShowError(e.Message());
  }
}

// ---- Backup ------------------------------------------------------------------------

void ConfigurationCommands::Backup() {
  try {
    const std::optional<std::wstring> path = CurrentSeams().prompts->ChooseFile(
        BackupFileRequest(FileRequest::Mode::kSave, view_.FrameHandle()));
    if (!path) return;
    // Loaded once the file is chosen: the backup holds what is configured
    // now, with what was saved while the chooser was open.
    Settings settings = LoadConfiguration();
    settings.StoreInstalledDriverNames();
    settings.Save(*path);
  } catch (const Exception& e) {
    ShowError(e.Code() == win::ERROR_INVALID_PRINTER_NAME ? kBackupMismatch : e.Message());
  }
}

// ---- Restore -----------------------------------------------------------------------

void ConfigurationCommands::Restore() {
  if (const auto failure = FailureOf([this] { RestoreBackup(); },
                                     L"Unknown exception in ManagerFrame::OnMenuRestoreClick")) {
    ShowError(*failure);
  }
}

void ConfigurationCommands::RestoreBackup() {
  std::optional<Settings> backup = ChooseBackup();
  if (!backup) return;
  std::vector<std::wstring> failures;
  {
    std::unique_ptr<IProgress> progress = CurrentSeams().progress->Open(
        L"Restoring printers - Progress", L"Querying printers", 100, view_.FrameHandle());
    progress->Update(10);
    DeleteAllPrinters(*progress);
    failures = MakePrinters(view_, backup->ports().ports(), *progress);
    progress->Update(98, L"Saving configuration");
    SaveRestored(view_, *backup, failures);
    FinishProgress(*progress, L"Restore complete");
  }
  if (!failures.empty()) throw Exception(Joined(failures));
}

std::optional<Settings> ConfigurationCommands::ChooseBackup() {
  const WindowHandle owner = view_.FrameHandle();
  const std::optional<std::wstring> path =
      CurrentSeams().prompts->ChooseFile(BackupFileRequest(FileRequest::Mode::kOpen, owner));
  if (!path) return std::nullopt;
  Settings backup;
  backup.Load(*path);
  if (!ResolveDrivers(backup)) return std::nullopt;
  if (view_.PrinterRowCount() > 0 &&
      CurrentSeams().prompts->ShowMessage({kRestoreQuestion, L"Kestrune", Buttons::kOkCancel,
                                           Icon::kWarning, owner}) != Answer::kOk) {
    return std::nullopt;
  }
  return backup;
}

bool ConfigurationCommands::ResolveDrivers(Settings& settings) {
  const Drivers installed;
  Ports::List& ports = settings.ports().ports();
  // Ports given a driver by an earlier dialog's "all cases" are settled,
  // even when that driver was installed after the list was read.
  std::set<const Port*> settled;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const std::wstring missing = ports[i]->DriverName();
    if (installed.Contains(missing) || settled.contains(ports[i].get())) continue;
    const std::optional<DriverChoice> choice = resolve_driver_(ports[i]->Name(), missing);
    if (!choice) return false;
    if (!choice->use_for_all) {
      ports[i]->SetDriverName(choice->driver);
      continue;
    }
    for (std::size_t j = i; j < ports.size(); ++j) {
      if (ports[j]->DriverName() != missing) continue;
      ports[j]->SetDriverName(choice->driver);
      settled.insert(ports[j].get());
    }
  }
  return true;
}

void ConfigurationCommands::DeleteAllPrinters(IProgress& progress) {
  progress.Update(10, L"Deleting printers and ports.");
  try {
    DeleteVirtualPrinters(view_.FrameHandle(), SeamSleeper());
  } catch (const Exception& e) {
    CurrentSeams().prompts->ShowMessage(
        {e.Message(), L"Error deleting printer", Buttons::kOk, Icon::kError, view_.FrameHandle()});
  }
  view_.RebuildPrinterList();
}

// ---- Purge -------------------------------------------------------------------------

void ConfigurationCommands::PurgeUnusedPorts() {
  if (const auto failure = FailureOf([this] { PurgeUnusedPortsAfterAsking(); },
                                     L"Unknown exception in ManagerFrame::OnMenuPurgeUnusedPortsClick")) {
    ShowError(*failure);
  }
}

void ConfigurationCommands::PurgeUnusedPortsAfterAsking() {
  const std::vector<std::wstring> printers = GetPrinterNames(false);
  std::vector<std::wstring> unused;
  for (const auto& port : PipePorts()) {
    const bool assigned = std::any_of(printers.begin(), printers.end(), [&](const auto& name) {
      return PipeNameOf(name) == port;
    });
    if (!assigned) unused.push_back(port);
  }
  const WindowHandle owner = view_.FrameHandle();
  if (unused.empty()) {
    CurrentSeams().prompts->ShowMessage({kNoUnusedPorts, L"Kestrune", Buttons::kOk, Icon::kNone, owner});
    return;
  }
  if (CurrentSeams().prompts->ShowMessage({PurgeQuestion(unused), L"Purge unused ports",
                                           Buttons::kYesNo, Icon::kNone, owner}) != Answer::kYes) {
    return;
  }
  for (const auto& port : unused) DeletePortWithRetry(owner, port, SeamSleeper());
  // Unchanged, loaded now: the save only makes the service look at its
  // pipes again, and must not undo a change saved while the box was open.
  CurrentSeams().configuration->SaveAndNotify(LoadConfiguration());
  CurrentSeams().prompts->ShowMessage({kPortsDeleted, L"Kestrune", Buttons::kOk, Icon::kNone, owner});
}

}  // namespace manager
