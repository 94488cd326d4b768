// The local print spooler.
//
// Ports (with their monitor), printers, jobs and drivers live in one SQLite
// store below the state root (spooler.db) and are seen alike by every
// process. The calls mirror the Windows spooler the system was written
// against: the same operations, the same error numbers, status bits,
// device-mode codes and data types. What changes nothing visible is left out
// (buffer-size probing, levels that nobody reads, servers other than this
// machine).
//
// Access (caller.h): every local account may print, list printers, ports and
// drivers, and see and control its own jobs; a job's owner is the account that
// submitted it. Administrators (root, the root's owner, the administrators'
// group) alone add, change and delete ports, monitors, printers and drivers,
// set the default printer, open a printer with PRINTER_ACCESS_ADMINISTER or
// DELETE, set a job's owner or priority, name a document's output file and
// see or control others' jobs; anybody else gets ERROR_ACCESS_DENIED (5). Only administrators open the store; in any
// other account these calls go to ktspoold over its socket (remote.h,
// server.h), the same calls with the same results, and fail with
// RPC_S_SERVER_UNAVAILABLE (1722) while no ktspoold serves the root.
//
// Every call returns ERROR_SUCCESS (0) or a Windows error number; a failing
// call also leaves its number in the thread's last error
// (platform::GetLastError), so code written as "call, then read the last
// error" works unchanged.
//
// Jobs: an application opens a printer, starts a document (StartDocPrinter
// gives the job id), starts and ends pages, writes bytes and ends the
// document. From then on the job is queued; the despooler (ktspoold, beside
// the executables, started when needed and staying while its root exists)
// writes it to the printer's first
// port as soon as neither the job nor the printer is paused:
//   - a port whose name is an absolute path ("/...") gets the bytes as that
//     file (created or replaced), reached without following a link that
//     someone else could have planted on the way or in its place, and only a
//     regular file is replaced (path_walk.h); a document's output file
//     likewise;
//   - a pipe port ("\\.\pipe\...") gets them through the pipe's Unix-domain
//     stream socket; the write blocks while the receiver does not read, and
//     the job stays printing until the receiver confirms it (confirmation.h;
//     the receiver finds the job by that status after it has accepted the
//     connection). A connection that ends without the confirmation leaves the
//     job queued in error, to go out again;
//   - "nul" discards them;
//   - any other port ("FILE:", "LPT1:", ...) has no device here: the job is
//     marked in error and waits until its printer is changed (SetPrinter) or
//     the job is restarted.
// While the job is written it holds JOB_STATUS_PRINTING; afterwards it leaves
// the queue. A job whose data cannot be spooled whole (a full disk: 112) is
// discarded when its document ends, never queued short; spooling stops, as
// at a full disk, where a job would take more of the disk than its account
// may (spool_room.h: the reserve, and an ordinary account's share), and the
// refusal is logged with the account and its cause (spooler_log.h,
// no_room.h), which the client learns as well (WriteRefusal). A port that cannot
// be reached (no listener on a pipe) puts the job in error; it is tried
// again every second until it goes through.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/spooler/constants.h"
#include "platform/winerror.h"

namespace platform::spooler {

using win::DWORD;

// The device-mode fields the system reads (DEVMODE's dm* members, same codes).
struct DevMode {
  std::int16_t orientation = DMORIENT_PORTRAIT;
  std::int16_t paper_size = DMPAPER_A4;
  std::int16_t paper_length = 0;  // tenths of a millimetre; 0: from paper_size
  std::int16_t paper_width = 0;
  std::int16_t copies = 1;
  std::int16_t default_source = DMBIN_AUTO;
  std::int16_t color = DMCOLOR_MONOCHROME;
  std::int16_t duplex = DMDUP_SIMPLEX;
};

// PORT_INFO_2.
struct PortInfo2 {
  std::wstring port_name;
  std::wstring monitor_name;  // "Local Monitor" for ports of the local monitor
  std::wstring description;
  DWORD port_type = PORT_TYPE_WRITE;
};

// PRINTER_INFO_2. port_name may list several ports separated by commas.
struct PrinterInfo2 {
  std::wstring server_name;  // always empty: this machine
  std::wstring printer_name;
  std::wstring share_name;
  std::wstring port_name;
  std::wstring driver_name;
  std::wstring comment;
  std::wstring location;
  std::wstring sep_file;
  std::wstring print_processor;  // "WinPrint"
  std::wstring datatype;         // the default data type, "RAW" when empty
  std::wstring parameters;
  std::optional<DevMode> dev_mode;  // the printer's default device mode
  DWORD attributes = 0;
  DWORD priority = 1;
  DWORD default_priority = 0;
  DWORD start_time = 0;
  DWORD until_time = 0;
  DWORD status = 0;
  DWORD jobs = 0;  // cJobs: jobs in the printer's queue (read only)
  DWORD average_ppm = 0;
};

// JOB_INFO_2 (JOB_INFO_1 is the same record with fewer fields read).
struct JobInfo2 {
  DWORD job_id = 0;
  std::wstring printer_name;
  std::wstring machine_name;  // "\\" + host name of the submitter
  std::wstring user_name;     // the submitter's account name
  std::wstring document;
  std::wstring notify_name;
  std::wstring datatype;
  std::wstring print_processor;
  std::wstring parameters;
  std::wstring driver_name;
  std::wstring status_text;  // pStatus: empty unless the port reported a failure
  std::optional<DevMode> dev_mode;
  DWORD status = 0;  // JOB_STATUS_* bits
  DWORD priority = 1;
  DWORD position = 0;  // 1-based place in the printer's queue
  DWORD start_time = 0;
  DWORD until_time = 0;
  DWORD total_pages = 0;
  DWORD size = 0;  // bytes; the low 32 bits for larger jobs
  std::uint64_t size64 = 0;
  std::int64_t submitted_ms = 0;  // UTC milliseconds since the Unix epoch
  DWORD time = 0;
  DWORD pages_printed = 0;
  // How many reprints lie behind the job (DocInfo1::reprints). No field of
  // the system's record: read from the store itself, never through the
  // spooler's socket, so only administrators see it.
  DWORD reprints = 0;
  // The account the job belongs to (DocInfo1::on_behalf_of, else the
  // account that printed it): the user name may be set by an administrator
  // or a reprint, this never. No field of the system's record, read as
  // reprints is.
  std::wstring account;
};

// DRIVER_INFO_3.
struct DriverInfo3 {
  DWORD version = 3;
  std::wstring name;
  std::wstring environment;  // kEnvironment for drivers of this machine
  std::wstring driver_path;
  std::wstring data_file;
  std::wstring config_file;
  std::wstring help_file;
  std::vector<std::wstring> dependent_files;
  std::wstring monitor_name;
  std::wstring default_datatype;
};

// The most reprints behind a job: reprints from the job a person printed,
// through other virtual printers, that still go out.
inline constexpr DWORD kMostReprints = 8;

// DOC_INFO_1. An empty datatype takes the printer's default data type.
struct DocInfo1 {
  std::wstring document_name;
  std::wstring output_file;  // empty: the printer's port
  std::wstring datatype;
  // How many reprints lie behind the document: 0 for one a person printed,
  // one more than its source's for one that a reprint makes from a job the
  // print service received (the Reprint action, or a job object's RePrint,
  // which may run as an account that prints through the spooler's socket).
  // The spooler keeps it with the job, at most kMostReprints, and hands it
  // to the service with the job, which reprints no job beyond that bound, so
  // virtual printers that reprint to each other cannot loop for ever. A
  // caller can only make its own chain shorter by it: a job it prints
  // itself counts 0. No field of the system's record.
  DWORD reprints = 0;
  // The account whose job the document reprints: the new job takes that
  // account's room on the disk (spool_room.h) rather than its writer's. An
  // administrator's alone is heeded (the print service's reprints); anybody
  // else's documents are its own. Empty: the writer's. Not carried through
  // the spooler's socket, whose callers are no administrators.
  std::wstring on_behalf_of;
};

// PRINTER_DEFAULTS: an empty datatype and no device mode take the printer's.
struct PrinterDefaults {
  std::wstring datatype;
  std::optional<DevMode> dev_mode;
  DWORD desired_access = PRINTER_ACCESS_USE;
};

// An open printer. Obtained from OpenPrinter / AddPrinter, released with
// ClosePrinter (a document still open is ended first, so what was written is
// queued, never lost). Not shared between threads.
struct PrinterHandleData;
using PrinterHandle = PrinterHandleData*;

// The environment name of this machine's drivers.
inline constexpr const wchar_t* kEnvironment = L"Linux x86-64";
// Monitors known from the start: the local port monitor, added to with
// AddPortEx under the name "Local Port" and listing its ports with the
// monitor name "Local Monitor".
inline constexpr const wchar_t* kLocalPortMonitor = L"Local Port";
inline constexpr const wchar_t* kLocalMonitorName = L"Local Monitor";
inline constexpr const wchar_t* kPrintProcessor = L"WinPrint";

// --- Ports and monitors ---------------------------------------------------

// The ports in the order they were added. The local monitor's standard ports
// ("FILE:", "LPT1:", "COM1:", "nul") exist from the start.
[[nodiscard]] DWORD EnumPorts(std::vector<PortInfo2>* ports);
// Adds a port to a monitor: monitor "Local Port" (or any monitor added with
// AddMonitor). ERROR_INVALID_PARAMETER (87) when the port exists; 3000 for an
// unknown monitor; ERROR_INVALID_NAME for an empty name.
[[nodiscard]] DWORD AddPortEx(const std::wstring& port_name, const std::wstring& monitor_name);
// ERROR_UNKNOWN_PORT (1796) when there is no such port; ERROR_BUSY (170)
// while a printer prints to it.
[[nodiscard]] DWORD DeletePort(const std::wstring& port_name);
// Port monitors other than the local one (the legacy monitors of older
// versions). Their ports list the monitor's own name. DeleteMonitor removes
// the monitor with its ports: ERROR_BUSY (170) while a printer uses one of
// them, 3000 (ERROR_UNKNOWN_PRINT_MONITOR) when there is no such monitor,
// 87 for the local monitor; AddMonitor gives 3006 when it exists.
[[nodiscard]] DWORD AddMonitor(const std::wstring& monitor_name);
[[nodiscard]] DWORD DeleteMonitor(const std::wstring& monitor_name);

// --- Printers ---------------------------------------------------------------

// The local printers in the order they were added.
[[nodiscard]] DWORD EnumPrinters(std::vector<PrinterInfo2>* printers);
// Adds a local printer and opens it with PRINTER_ALL_ACCESS.
// 1801 invalid name (empty, over 220 characters, "," or "\"), 1802 exists,
// 1796 a listed port is unknown, 1797 unknown driver, 1798 print processor
// other than "WinPrint". Names compare without regard to ASCII case.
[[nodiscard]] DWORD AddPrinter(const PrinterInfo2& info, PrinterHandle* handle);
// 1801 when there is no such printer. An empty datatype in defaults takes the
// printer's default; a data type the print processor does not know: 1804
// (whether the printer takes it shows at StartDocPrinter).
[[nodiscard]] DWORD OpenPrinter(const std::wstring& name, PrinterHandle* handle,
                                const PrinterDefaults& defaults = {});
// The handle is closed whatever the answer, so callers that cannot report
// it may drop it.
DWORD ClosePrinter(PrinterHandle handle);
[[nodiscard]] DWORD GetPrinter(PrinterHandle handle, PrinterInfo2* info);
// Level 2 (info given, command 0): name, ports, driver, comment, location,
// print processor, data type, parameters, attributes, priorities and device
// mode take the record's values (the status is not set this way).
// Needs PRINTER_ACCESS_ADMINISTER. Same errors as AddPrinter.
[[nodiscard]] DWORD SetPrinter(PrinterHandle handle, const PrinterInfo2& info);
// Level 0 command: PRINTER_CONTROL_PAUSE, _RESUME, _PURGE (deletes every job;
// one being written leaves when its write ends), _SET_STATUS (status = value).
// Needs PRINTER_ACCESS_ADMINISTER. 1803 for another command.
[[nodiscard]] DWORD SetPrinterCommand(PrinterHandle handle, DWORD command, DWORD status_value = 0);
// Deletes the printer the handle names (the handle stays to be closed).
// Needs DELETE access. A printer with jobs gets PRINTER_STATUS_PENDING_DELETION,
// takes no more documents and goes when its last job leaves.
[[nodiscard]] DWORD DeletePrinter(PrinterHandle handle);
// The printer's driver record.
[[nodiscard]] DWORD GetPrinterDriver(PrinterHandle handle, DriverInfo3* driver);
// The default printer: 1801 (ERROR_INVALID_PRINTER_NAME) when none is set or
// the default printer no longer exists; SetDefaultPrinter checks the name.
[[nodiscard]] DWORD GetDefaultPrinter(std::wstring* name);
[[nodiscard]] DWORD SetDefaultPrinter(const std::wstring& name);

// --- Jobs ------------------------------------------------------------------

// The printer's jobs in queue order, from index first_job, at most count.
[[nodiscard]] DWORD EnumJobs(PrinterHandle handle, DWORD first_job, DWORD count,
                             std::vector<JobInfo2>* jobs);
// 87 (ERROR_INVALID_PARAMETER) when the printer has no such job.
[[nodiscard]] DWORD GetJob(PrinterHandle handle, DWORD job_id, JobInfo2* job);
// Level 0 command: JOB_CONTROL_PAUSE, _RESUME, _CANCEL/_DELETE, _RESTART.
// Pausing or deleting another user's job needs PRINTER_ACCESS_ADMINISTER.
[[nodiscard]] DWORD SetJobCommand(PrinterHandle handle, DWORD job_id, DWORD command);
// Level 2, no command: user name, document, notify name, priority, position,
// status text and device mode take the record's values. Changing the owner
// or the priority needs PRINTER_ACCESS_ADMINISTER.
[[nodiscard]] DWORD SetJob(PrinterHandle handle, DWORD job_id, const JobInfo2& job);

// --- Documents -------------------------------------------------------------

// Starts a job (status JOB_STATUS_SPOOLING) and returns its id. 1804 for a
// data type the printer does not take; ERROR_PRINTER_DELETED (1905) for a
// printer pending deletion; ERROR_INVALID_PRINTER_STATE when a document is
// already open on the handle; ERROR_ACCESS_DENIED for an output file named
// by a caller who does not administer the root (the despooler writes it as
// root). A job whose writer ends before its document does (a killed client)
// is removed wherever it is next seen.
[[nodiscard]] DWORD StartDocPrinter(PrinterHandle handle, const DocInfo1& doc, DWORD* job_id);
[[nodiscard]] DWORD StartPagePrinter(PrinterHandle handle);
// Appends the bytes to the open document's data.
[[nodiscard]] DWORD WritePrinter(PrinterHandle handle, const void* data, std::size_t size,
                                 DWORD* written);
// The client's way of printing a whole file: as WritePrinter with the rest
// of the open file, from its current position, but moved by the kernel
// without passing through the caller's memory. *written: the bytes added.
[[nodiscard]] DWORD WritePrinterFromFile(PrinterHandle handle, int file, std::uint64_t* written);
[[nodiscard]] DWORD EndPagePrinter(PrinterHandle handle);
// Ends the document: the job is queued for its port.
[[nodiscard]] DWORD EndDocPrinter(PrinterHandle handle);
// Why the handle's document was refused room on the disk (a write's
// ERROR_DISK_FULL for the reserve or the account's share), as a sentence
// for whoever printed it: its account's jobs hold as much as one account
// may hold now (with the figure), other accounts' jobs hold the disk, or
// the disk is full. Empty when the document was not refused so (a write
// that found the disk itself full; a ktspoold of an older build). Cleared
// when a document starts on the handle.
std::wstring WriteRefusal(PrinterHandle handle);

// --- Drivers ---------------------------------------------------------------

// The installed drivers in the order they were added. A fresh root holds the
// built-in ones: "Generic / Text Only", "Generic PostScript" and
// "Generic Raw Passthrough".
[[nodiscard]] DWORD EnumPrinterDrivers(std::vector<DriverInfo3>* drivers);
// 1795 when a driver of that name is installed; 87 for an empty name.
[[nodiscard]] DWORD AddPrinterDriver(const DriverInfo3& driver);
// ERROR_UNKNOWN_PRINTER_DRIVER (1797) when it is not installed;
// ERROR_PRINTER_DRIVER_IN_USE (3001) while a printer uses it.
[[nodiscard]] DWORD DeletePrinterDriver(const std::wstring& name);

// --- Despooling ------------------------------------------------------------

// Makes sure a despooler serves this root when there is work (called by the
// operations that queue or release jobs; exposed for programs that must not
// wait for the next such call).
void EnsureDespooler();
// Makes sure ktspoold serves this root, work or not: the print service calls
// it at its start and whenever ktspoold ended, so that accounts that do not
// administer the root, which cannot start it themselves, can print. True
// when a despooler held the root on return (it may end at any time after);
// false when none could start, or when the caller does not administer the
// root.
[[nodiscard]] bool StartSpooler();

// The data types a printer takes: "XPS_PASS" only with a version-4 driver;
// RAW (and, without PRINTER_ATTRIBUTE_RAW_ONLY, "TEXT" and "NT EMF 1.008")
// otherwise; a version-3 driver with a "-pipelineconfig.xml" dependent file
// takes "XPS_PASS" as well.
std::vector<std::wstring> SupportedDatatypes(const PrinterInfo2& printer, const DriverInfo3& driver);

}  // namespace platform::spooler
