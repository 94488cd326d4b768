// Printer and port administration over the local spooler.
//
// A virtual printer is a local printer whose port list begins with the pipe
// port prefix; its port belongs to the local monitor ("Local Monitor").
#pragma once

#include <string>
#include <vector>

#include "common/printers/smartprinterhandle.h"
#include "ktjob/ilog.h"

// "\\.\pipe\com.kestrune.port\": a virtual printer named N prints to this + N.
inline constexpr const wchar_t* kPipePortPrefix = L"\\\\.\\pipe\\com.kestrune.port\\";

// True when the port list begins with the pipe port prefix (only the
// beginning of the list is looked at, case-sensitively).
bool IsPipePortList(const std::wstring& port_list);

// The local printers' names sorted by UTF-16 code units ("Zeta" before
// "alpha"); with virtual_only only the virtual printers.
std::vector<std::wstring> GetPrinterNames(bool virtual_only);

// Deletes every virtual printer, then every pipe port of the local monitor.
// The first failure ends it. With no ports at all there is nothing to delete.
void DeleteVirtualPrinters(WindowHandle owner, const Sleeper& sleep = DefaultSleep);

// True when the printer's driver lists a dependent file containing
// "-pipelineconfig.xml" in any letter case. Throws when the printer cannot be
// opened; false when its driver cannot be read.
bool IsXpsPipelineDriver(const std::wstring& printer_name);

// Adds the pipe port `name` to the local port monitor; an existing port is
// reused (logged as "Reusing existing port " + name). Other failures throw
// (line 122, file "upgrade_legacy_ports").
void AddPipePort(const std::wstring& name);

// Deletes a port, trying up to 30 times 1 s apart while the spooler reports it
// unknown; then "Couldn't delete port, unknown port: " + name. Another error
// throws at once (line 137, file "upgrade_legacy_ports").
void DeletePortWithRetry(WindowHandle owner, const std::wstring& port_name,
                         const Sleeper& sleep = DefaultSleep);
