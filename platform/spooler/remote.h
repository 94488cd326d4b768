// The spooler's calls as a client of ktspoold's socket (server.h).
//
// The public calls of spooler.h come here in a thread whose account does not
// administer the root (ViaServer), and for every handle opened here. Each
// thread keeps one connection, made again when the thread's account or the
// root changes, so the server always sees the account that really calls.
// A handle belongs to the connection it was opened on. When nobody serves
// the socket the calls fail with RPC_S_SERVER_UNAVAILABLE (1722), as a
// spooler that is not running does.
#pragma once

#include <string>
#include <vector>

#include "platform/spooler/spooler.h"

namespace platform::spooler {

// The spooler's socket, by its pipe name (a socket under the run folder).
inline constexpr const wchar_t* kSpoolerPipeName = L"\\\\.\\pipe\\com.kestrune.spooler";

namespace remote {

DWORD EnumPorts(std::vector<PortInfo2>* ports);
DWORD AddPortEx(const std::wstring& port_name, const std::wstring& monitor_name);
DWORD DeletePort(const std::wstring& port_name);
DWORD AddMonitor(const std::wstring& monitor_name);
DWORD DeleteMonitor(const std::wstring& monitor_name);
DWORD EnumPrinters(std::vector<PrinterInfo2>* printers);
DWORD AddPrinter(const PrinterInfo2& info, PrinterHandle* handle);
DWORD OpenPrinter(const std::wstring& name, PrinterHandle* handle, const PrinterDefaults& defaults);
DWORD ClosePrinter(PrinterHandle handle);
DWORD GetPrinter(PrinterHandle handle, PrinterInfo2* info);
DWORD SetPrinter(PrinterHandle handle, const PrinterInfo2& info);
DWORD SetPrinterCommand(PrinterHandle handle, DWORD command, DWORD status_value);
DWORD DeletePrinter(PrinterHandle handle);
DWORD GetPrinterDriver(PrinterHandle handle, DriverInfo3* driver);
DWORD GetDefaultPrinter(std::wstring* name);
DWORD SetDefaultPrinter(const std::wstring& name);
DWORD EnumJobs(PrinterHandle handle, DWORD first_job, DWORD count, std::vector<JobInfo2>* jobs);
DWORD GetJob(PrinterHandle handle, DWORD job_id, JobInfo2* job);
DWORD SetJobCommand(PrinterHandle handle, DWORD job_id, DWORD command);
DWORD SetJob(PrinterHandle handle, DWORD job_id, const JobInfo2& job);
DWORD StartDocPrinter(PrinterHandle handle, const DocInfo1& doc, DWORD* job_id);
DWORD StartPagePrinter(PrinterHandle handle);
DWORD WritePrinter(PrinterHandle handle, const void* data, std::size_t size, DWORD* written);
// Reads the file here and sends its bytes: the server never opens a
// client's file.
DWORD WritePrinterFromFile(PrinterHandle handle, int file, std::uint64_t* written);
DWORD EndPagePrinter(PrinterHandle handle);
DWORD EndDocPrinter(PrinterHandle handle);
DWORD EnumPrinterDrivers(std::vector<DriverInfo3>* drivers);
DWORD AddPrinterDriver(const DriverInfo3& driver);
DWORD DeletePrinterDriver(const std::wstring& name);

}  // namespace remote
}  // namespace platform::spooler
