// The main window's commands on the configuration as a whole: the global
// Before and After lists, Backup, Restore and the purge of unused pipe
// ports.
//
// The commands know the window only through IConfigurationView, the driver
// resolution dialog only through a DriverResolver and the group editor only
// through a GlobalListEditor, so each runs in a test with fakes; the main
// window's controller hands its handlers to them.
//
// Invariants kept by Restore:
//   - Nothing is deleted before the whole backup has been read and every
//     missing driver resolved (or the person cancelled, which changes
//     nothing).
//   - When it ends, every virtual printer it made has its Port in the saved
//     configuration and every Port of that configuration has its printer: a
//     Port whose pipe port or printer cannot be made is left out, and when
//     the configuration cannot be saved the printers made are taken back.
//     Every failure is reported, together, once the progress dialog is gone.
//
// Every command catches and reports its own failures in a box captioned
// "Kestrune" (a failed deletion of the old printers in a box of its own), so
// no exception leaves it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ktjob/ilog.h"

class ActionList;
class Settings;

namespace manager {

class IProgress;

// The printer list and the frame it sits in.
class IConfigurationView {
 public:
  virtual ~IConfigurationView() = default;
  virtual int PrinterRowCount() = 0;
  // Rebuilds the rows from the spooler (QueuesListCtrl::Initialise).
  virtual void RebuildPrinterList() = 0;
  // A row for a restored printer, at the top of the list.
  virtual void InsertPrinterRow(const std::wstring& name) = 0;
  virtual WindowHandle FrameHandle() = 0;
};

// What the driver resolution dialog answered: the driver chosen and whether
// it replaces the missing one for every later Port too.
struct DriverChoice {
  std::wstring driver;
  bool use_for_all = false;
};

// Shows the driver resolution dialog for a Port (its printer name) whose
// driver is missing; nothing when it did not end with OK.
using DriverResolver = std::function<std::optional<DriverChoice>(
    const std::wstring& printer_name, const std::wstring& missing_driver)>;

// Edits a global list in the group editor (its name fixed); true when the
// person accepted.
using GlobalListEditor = std::function<bool(ActionList& list)>;

// The texts the commands show.
inline constexpr const wchar_t* kBackupMismatch =
    L"Unable to backup Kestrune due to mismatched printers/ports.";
inline constexpr const wchar_t* kRestoreQuestion =
    L"Restoring a backup will remove your existing printers, are you sure you want to go ahead?";
inline constexpr const wchar_t* kNoUnusedPorts = L"No unused ports found.";
inline constexpr const wchar_t* kPortsDeleted = L"The ports have been deleted";

class ConfigurationCommands {
 public:
  ConfigurationCommands(IConfigurationView& view, DriverResolver resolve_driver,
                        GlobalListEditor edit_list);

  // The group editor on the Before / After list, labelled "Before Actions" /
  // "After Actions". Accepted: the edited list goes into a configuration
  // loaded after the editor closed (a change saved meanwhile to anything
  // else is kept) and is saved with SaveAndNotify; otherwise nothing is
  // written.
  void EditBeforeActions();
  void EditAfterActions();

  // Saves the configuration, every Port with its printer's driver, to a
  // chosen file. Nothing is written when a Port has no printer (the 1801
  // text) or anything else fails. Passwords stay sealed as they are in the
  // configuration.
  void Backup();

  // RestoreBackup, its failures reported.
  void Restore();
  // The restore (see the invariants above); throws with every failure.
  void RestoreBackup();
  // Makes every Port's driver an installed one, asking through the driver
  // resolution dialog. The installed drivers are read once. False when the
  // person cancelled a dialog (the Ports are then partly changed; the caller
  // drops them).
  bool ResolveDrivers(Settings& settings);
  // Removes every virtual printer and pipe port; a failure is shown in its
  // own box and the restore goes on. The list is rebuilt in every case.
  void DeleteAllPrinters(IProgress& progress);

  // Deletes, after asking, the pipe ports of the local monitor that no
  // printer's name points to (a port named after a printer counts as that
  // printer's even when the printer prints elsewhere).
  void PurgeUnusedPorts();

 private:
  void EditGlobalList(bool before);
  // The backup the person chose, read, with every driver resolved, once the
  // person agreed to lose the printers there are; nothing when any of that
  // was cancelled.
  std::optional<Settings> ChooseBackup();
  void PurgeUnusedPortsAfterAsking();
  void ShowError(const std::wstring& text);

  IConfigurationView& view_;
  DriverResolver resolve_driver_;
  GlobalListEditor edit_list_;
};

}  // namespace manager
