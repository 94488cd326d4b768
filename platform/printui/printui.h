// The system's printer dialogs: a shared library of the platform
// ("libktprintui.so", beside the executables) with small wx dialogs over the
// local spooler.
//
//   - printer properties: the printer's driver, port, comment and status;
//   - printing preferences: the printer's default device mode (paper,
//     orientation, colour, duplex, copies), which every new job then gets;
//   - print test page: one document of the printer's data type naming the
//     printer, its driver and its port;
//   - the add-printer-driver wizard: registers a driver in the spooler
//     (name, version, data type, dependent files).
//
// Two entry points are exported with C linkage:
//   - PrintUIEntryW, loaded by name with dlopen (wizlaunch, and the manager's
//     "Add New"), runs the command of its command-line text; the one command
//     is "/id", the add-printer-driver wizard;
//   - InvokePrinterCommand, which the manager links against, opens one
//     printer's dialog or prints its test page. The printer name is one
//     argument and is never parsed out of a command line.
//
// Both need a running wx GUI: the caller's own (the manager), or one that
// the entry starts for the length of the call when the process has none
// (wizlaunch).
#pragma once

#include <cstdint>

namespace platform::printui {

// The library's file name; programs load it from their own folder.
inline constexpr const char* kLibraryName = "libktprintui.so";
// The names of the two entries.
inline constexpr const char* kEntryName = "PrintUIEntryW";
inline constexpr const char* kPrinterCommandEntryName = "InvokePrinterCommand";
// The command text of the add-printer-driver wizard.
inline constexpr const wchar_t* kAddDriverCommand = L"/id";
// The show command the callers pass (SW_SHOWDEFAULT); the dialogs ignore it.
inline constexpr int kShowDefault = 10;

// The printer commands of InvokePrinterCommand (PRINTACTION_* numbers).
inline constexpr std::uint32_t kPrintActionProperties = 1;
inline constexpr std::uint32_t kPrintActionTestPage = 4;
inline constexpr std::uint32_t kPrintActionDocumentDefaults = 6;

// The dialogs' titles: "<printer> Properties", "<printer> Printing
// Preferences" and the wizard's.
inline constexpr const wchar_t* kPropertiesTitleSuffix = L" Properties";
inline constexpr const wchar_t* kPreferencesTitleSuffix = L" Printing Preferences";
inline constexpr const wchar_t* kDriverWizardTitle = L"Add Printer Driver Wizard";

// window: the owner (a wxWindow*) or null; instance: unused. Returns when
// the command's dialog has closed; 0, or a Windows error number (87 for a
// command it does not know).
using PrintUIEntryFunction = std::uint32_t (*)(void* window, void* instance,
                                               const wchar_t* command_line, int show);

// InvokePrinterCommand's type, for callers that load the library.
using InvokePrinterCommandFunction = std::uint32_t (*)(void* owner, std::uint32_t action,
                                                       const wchar_t* printer_name);

}  // namespace platform::printui

extern "C" {

__attribute__((visibility("default"))) std::uint32_t PrintUIEntryW(void* window, void* instance, const wchar_t* command_line, int show);

// Runs a printer command on `printer_name` with `owner` (a wxWindow*) as the
// dialogs' parent. The dialogs are modal: the call returns when they close.
// Returns 0, or the Windows error number of what failed (1801 unknown
// printer, 87 unknown action, a spooler error), which the caller reports.
// Only a change that a dialog cannot save is shown by the dialog itself,
// which then stays open.
__attribute__((visibility("default"))) std::uint32_t InvokePrinterCommand(
    void* owner, std::uint32_t action, const wchar_t* printer_name);

}
