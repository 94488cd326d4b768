// Ports, monitors, printers, jobs and drivers of the local spooler.
#include "platform/spooler/spooler.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/root.h"
#include "platform/spooler/caller.h"
#include "platform/spooler/fault_injection.h"
#include "platform/spooler/handle.h"
#include "platform/spooler/handover.h"
#include "platform/spooler/holdings.h"
#include "platform/spooler/no_room.h"
#include "platform/spooler/port_io.h"
#include "platform/spooler/records.h"
#include "platform/spooler/remote.h"
#include "platform/spooler/spool_room.h"
#include "platform/spooler/spooler_log.h"
#include "platform/spooler/store.h"
#include "platform/text.h"

namespace platform::spooler {
namespace {

using wire::Op;

// A handle opened through ktspoold's socket: its calls go there too.
bool IsRemote(PrinterHandle handle) { return handle != nullptr && handle->channel; }

constexpr std::size_t kMaxPrinterName = 220;

// The rights of a printer handle that only administrators get: changing or
// deleting the printer and controlling other accounts' jobs.
constexpr DWORD kAdministrativeAccess = PRINTER_ACCESS_ADMINISTER | DELETE_ACCESS;

// Whether the caller may see the job: administrators see every job, other
// accounts their own.
bool MaySee(const Caller& caller, const JobInfo2& job) {
  return caller.administrator || job.user_name == caller.user_name;
}

// The data types of the "WinPrint" print processor.
const std::vector<std::wstring> kProcessorDatatypes = {
    L"RAW", L"RAW [FF appended]", L"RAW [FF auto]", L"TEXT", L"NT EMF 1.008", L"XPS_PASS"};

bool ValidPrinterName(const std::wstring& name) {
  if (name.empty() || name.size() > kMaxPrinterName) return false;
  return std::none_of(name.begin(), name.end(),
                      [](wchar_t c) { return c == L',' || c == L'\\' || c < 32; });
}

std::vector<std::wstring> SplitPorts(const std::wstring& list) {
  std::vector<std::wstring> ports;
  std::size_t start = 0;
  while (true) {
    std::size_t end = list.find(L',', start);
    ports.push_back(list.substr(start, end == std::wstring::npos ? end : end - start));
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return ports;
}

bool PortExists(sqlite3* db, const std::wstring& name) {
  Statement find(db, "SELECT 1 FROM ports WHERE name = ?1");
  find.Bind(1, name);
  return find.Step() == SQLITE_ROW;
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           auto lower = [](wchar_t c) { return (c >= L'A' && c <= L'Z') ? c + 32 : c; };
           return lower(x) == lower(y);
         });
}

// Whether some printer's port list names the port, in any letter case.
bool PortInUse(sqlite3* db, const std::wstring& port_name) {
  Statement users(db, "SELECT port FROM printers");
  while (users.Step() == SQLITE_ROW) {
    for (const std::wstring& port : SplitPorts(users.Text(0))) {
      if (EqualNoCase(port, port_name)) return true;
    }
  }
  return false;
}

// The checks AddPrinter and SetPrinter share. other_id: the printer being
// changed (0 when adding), which may keep its own name.
DWORD CheckPrinterRecord(sqlite3* db, const PrinterInfo2& info, std::int64_t other_id) {
  if (!ValidPrinterName(info.printer_name)) return win::ERROR_INVALID_PRINTER_NAME;
  std::int64_t existing = 0;
  if (FindPrinterByName(db, info.printer_name, &existing) && existing != other_id) {
    return win::ERROR_PRINTER_ALREADY_EXISTS;
  }
  for (const std::wstring& port : SplitPorts(info.port_name)) {
    if (!PortExists(db, port)) return win::ERROR_UNKNOWN_PORT;
  }
  DriverInfo3 driver;
  if (!LoadDriver(db, info.driver_name, &driver)) return win::ERROR_UNKNOWN_PRINTER_DRIVER;
  if (!info.print_processor.empty() && !EqualNoCase(info.print_processor, kPrintProcessor)) {
    return win::ERROR_UNKNOWN_PRINTPROCESSOR;
  }
  return win::ERROR_SUCCESS;
}

std::wstring OrDefault(const std::wstring& text, const wchar_t* fallback) {
  return text.empty() ? std::wstring(fallback) : text;
}

// Binds the record's fields as parameters 1 to 16, in the column order of
// the printers table from name to devmode (status left out).
void BindPrinterFields(Statement& statement, const PrinterInfo2& info,
                       const std::optional<DevMode>& dev_mode) {
  statement.Bind(1, info.printer_name).Bind(2, info.share_name).Bind(3, info.port_name);
  statement.Bind(4, info.driver_name).Bind(5, info.comment).Bind(6, info.location);
  statement.Bind(7, info.sep_file).Bind(8, OrDefault(info.print_processor, kPrintProcessor));
  statement.Bind(9, OrDefault(info.datatype, L"RAW")).Bind(10, info.parameters);
  statement.Bind(11, static_cast<std::int64_t>(info.attributes));
  statement.Bind(12, static_cast<std::int64_t>(info.priority == 0 ? 1 : info.priority));
  statement.Bind(13, static_cast<std::int64_t>(info.default_priority));
  statement.Bind(14, static_cast<std::int64_t>(info.start_time));
  statement.Bind(15, static_cast<std::int64_t>(info.until_time));
  statement.Bind(16, DevModeToText(dev_mode));
}

bool Takes(const std::vector<std::wstring>& types, const std::wstring& datatype) {
  return std::any_of(types.begin(), types.end(),
                     [&](const std::wstring& t) { return EqualNoCase(t, datatype); });
}

// The printer's record (its jobs uncounted) and driver for a handle; false
// when the printer went.
bool HandlePrinter(sqlite3* db, PrinterHandle handle, PrinterInfo2* info, DriverInfo3* driver) {
  if (!LoadPrinter(db, handle->printer_id, info, false)) return false;
  if (driver != nullptr) (void)LoadDriver(db, info->driver_name, driver);
  return true;
}

std::wstring MachineName() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return L"\\\\" + FromUtf8(host);
}

// --- Changes to the store ----------------------------------------------------
//
// An operation that changes the store does its own work in a write
// transaction, which it commits. Before that it refuses in a fixed order, and
// its caller sees the first refusal:
//   an administrator's operation: a caller who is not one, a failure injected
//   for the operation, a store that does not open, the arguments, a
//   transaction that does not begin;
//   an operation through a printer handle: no handle, a failure injected for
//   the operation, a handle without the right the operation needs, a store
//   that does not open, a transaction that does not begin.

// The failure a test injected for `operation` (fault_injection.h), or 0.
// std::nullopt stands for an operation that tests cannot arm.
DWORD Injected(std::optional<Operation> operation) {
  return operation ? InjectedFailure(*operation) : win::ERROR_SUCCESS;
}

// Opens the store, refuses with `refusal` (the arguments' error, 0 when they
// pass), begins a write transaction and returns change(db, txn), which
// commits what it changed.
template <class Change>
DWORD ChangeStore(DWORD refusal, Change&& change) {
  sqlite3* db = Db();
  if (db == nullptr) return StoreFailure();
  if (refusal != win::ERROR_SUCCESS) return FailWith(refusal);
  WriteTransaction txn(db);
  if (!txn.ok()) return StoreFailure();
  return change(db, txn);
}

// An operation only administrators may call: ChangeStore after the checks
// that come first.
template <class Change>
DWORD AdministratorChange(std::optional<Operation> injectable, DWORD refusal, Change&& change) {
  if (!CurrentCaller().administrator) return FailWith(win::ERROR_ACCESS_DENIED);
  if (DWORD error = Injected(injectable)) return FailWith(error);
  return ChangeStore(refusal, std::forward<Change>(change));
}

// An operation through a printer handle, which must hold the right `needed`
// (0: the change decides by itself who may make it): ChangeStore after the
// checks that come first.
template <class Change>
DWORD HandleChange(PrinterHandle handle, std::optional<Operation> injectable, DWORD needed, Change&& change) {
  if (handle == nullptr) return FailWith(win::ERROR_INVALID_HANDLE);
  if (DWORD error = Injected(injectable)) return FailWith(error);
  if ((handle->access & needed) != needed) return FailWith(win::ERROR_ACCESS_DENIED);
  return ChangeStore(win::ERROR_SUCCESS, std::forward<Change>(change));
}

}  // namespace

// --- Ports and monitors -----------------------------------------------------

DWORD EnumPorts(std::vector<PortInfo2>* ports) {
  if (ViaServer()) return remote::Call(Op::EnumPorts, remote::Results(ports));
  sqlite3* db = Db();
  if (db == nullptr) return StoreFailure();
  Statement list(db,
                 "SELECT p.name, m.port_monitor, p.description, p.type FROM ports p "
                 "JOIN monitors m ON m.name = p.monitor ORDER BY p.id");
  ports->clear();
  while (list.Step() == SQLITE_ROW) {
    ports->push_back({list.Text(0), list.Text(1), list.Text(2), static_cast<DWORD>(list.Int(3))});
  }
  return win::ERROR_SUCCESS;
}

DWORD AddPortEx(const std::wstring& port_name, const std::wstring& monitor_name) {
  if (ViaServer()) return remote::Call(Op::AddPortEx, port_name, monitor_name);
  const DWORD refusal = port_name.empty() ? win::ERROR_INVALID_NAME : win::ERROR_SUCCESS;
  return AdministratorChange(Operation::kAddPortEx, refusal, [&](sqlite3* db, WriteTransaction& txn) {
    Statement monitor(db, "SELECT name FROM monitors WHERE name = ?1");
    monitor.Bind(1, monitor_name);
    if (monitor.Step() != SQLITE_ROW) return FailWith(win::ERROR_UNKNOWN_PRINT_MONITOR);
    std::wstring monitor_key = monitor.Text(0);
    // The local monitor answers a port that exists with "invalid parameter".
    if (PortExists(db, port_name)) return FailWith(win::ERROR_INVALID_PARAMETER);
    Statement add(db, "INSERT INTO ports(name, monitor, description) VALUES(?1, ?2, ?3)");
    add.Bind(1, port_name).Bind(2, monitor_key).Bind(3, std::wstring(L"Local Port"));
    if (!add.Run() || !txn.Commit()) return StoreFailure();
    return win::ERROR_SUCCESS;
  });
}

DWORD DeletePort(const std::wstring& port_name) {
  if (ViaServer()) return remote::Call(Op::DeletePort, port_name);
  return AdministratorChange(Operation::kDeletePort, win::ERROR_SUCCESS,
                             [&](sqlite3* db, WriteTransaction& txn) {
    if (!PortExists(db, port_name)) return FailWith(win::ERROR_UNKNOWN_PORT);
    if (PortInUse(db, port_name)) return FailWith(win::ERROR_BUSY);
    Statement remove(db, "DELETE FROM ports WHERE name = ?1");
    remove.Bind(1, port_name);
    if (!remove.Run() || !txn.Commit()) return StoreFailure();
    return win::ERROR_SUCCESS;
  });
}

DWORD AddMonitor(const std::wstring& monitor_name) {
  if (ViaServer()) return remote::Call(Op::AddMonitor, monitor_name);
  const DWORD refusal = monitor_name.empty() ? win::ERROR_INVALID_PARAMETER : win::ERROR_SUCCESS;
  return AdministratorChange(std::nullopt, refusal, [&](sqlite3* db, WriteTransaction& txn) {
    Statement find(db, "SELECT 1 FROM monitors WHERE name = ?1 OR port_monitor = ?1");
    find.Bind(1, monitor_name);
    if (find.Step() == SQLITE_ROW) return FailWith(win::ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
    Statement add(db, "INSERT INTO monitors(name, port_monitor) VALUES(?1, ?1)");
    add.Bind(1, monitor_name);
    if (!add.Run() || !txn.Commit()) return StoreFailure();
    return win::ERROR_SUCCESS;
  });
}

DWORD DeleteMonitor(const std::wstring& monitor_name) {
  if (ViaServer()) return remote::Call(Op::DeleteMonitor, monitor_name);
  const DWORD refusal =
      EqualNoCase(monitor_name, kLocalPortMonitor) ? win::ERROR_INVALID_PARAMETER : win::ERROR_SUCCESS;
  return AdministratorChange(std::nullopt, refusal, [&](sqlite3* db, WriteTransaction& txn) {
    Statement find(db, "SELECT name FROM monitors WHERE name = ?1");
    find.Bind(1, monitor_name);
    if (find.Step() != SQLITE_ROW) return FailWith(win::ERROR_UNKNOWN_PRINT_MONITOR);
    Statement ports(db, "SELECT name FROM ports WHERE monitor = ?1");
    ports.Bind(1, find.Text(0));
    while (ports.Step() == SQLITE_ROW) {
      if (PortInUse(db, ports.Text(0))) return FailWith(win::ERROR_BUSY);
    }
    Statement remove_ports(db, "DELETE FROM ports WHERE monitor = ?1");
    remove_ports.Bind(1, find.Text(0));
    Statement remove(db, "DELETE FROM monitors WHERE name = ?1");
    remove.Bind(1, monitor_name);
    if (!remove_ports.Run() || !remove.Run() || !txn.Commit()) return StoreFailure();
    return win::ERROR_SUCCESS;
  });
}

// --- Printers ----------------------------------------------------------------

DWORD EnumPrinters(std::vector<PrinterInfo2>* printers) {
  if (ViaServer()) return remote::Call(Op::EnumPrinters, remote::Results(printers));
  sqlite3* db = Db();
  if (db == nullptr) return StoreFailure();
  std::string sql = std::string("SELECT ") + kPrinterFields + kPrinterJobs + " FROM printers p ORDER BY p.id";
  Statement list(db, sql.c_str());
  printers->clear();
  while (list.Step() == SQLITE_ROW) printers->push_back(ReadPrinter(list));
  return win::ERROR_SUCCESS;
}

DWORD AddPrinter(const PrinterInfo2& info, PrinterHandle* handle) {
  *handle = nullptr;
  if (ViaServer()) return remote::Open(handle, Op::AddPrinter, info);
  std::int64_t id = 0;
  const DWORD result = AdministratorChange(Operation::kAddPrinter, win::ERROR_SUCCESS,
                                           [&](sqlite3* db, WriteTransaction& txn) {
    if (DWORD error = CheckPrinterRecord(db, info, 0)) return FailWith(error);
    Statement add(db,
                  "INSERT INTO printers(name, share_name, port, driver, comment, location, "
                  "sep_file, print_processor, datatype, parameters, attributes, priority, "
                  "default_priority, start_time, until_time, status, devmode) "
                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, 0, ?16)");
    BindPrinterFields(add, info, info.dev_mode ? info.dev_mode : DevMode{});
    if (!add.Run()) return StoreFailure();
    id = sqlite3_last_insert_rowid(db);
    if (!txn.Commit()) return StoreFailure();
    return win::ERROR_SUCCESS;
  });
  if (result != win::ERROR_SUCCESS) return result;
  *handle = new PrinterHandleData;
  (*handle)->printer_id = id;
  (*handle)->access = PRINTER_ALL_ACCESS;
  return win::ERROR_SUCCESS;
}

DWORD OpenPrinter(const std::wstring& name, PrinterHandle* handle, const PrinterDefaults& defaults) {
  if (ViaServer()) return remote::Open(handle, Op::OpenPrinter, name, defaults);
  *handle = nullptr;
  sqlite3* db = Db();
  if (db == nullptr) return StoreFailure();
  std::int64_t id = 0;
  if (!FindPrinterByName(db, name, &id)) return FailWith(win::ERROR_INVALID_PRINTER_NAME);
  const DWORD access = defaults.desired_access == 0 ? PRINTER_ACCESS_USE : defaults.desired_access;
  if ((access & kAdministrativeAccess) != 0 && !CurrentCaller().administrator) {
    return FailWith(win::ERROR_ACCESS_DENIED);
  }
  // Opening checks the data type against the print processor only; whether
  // this printer takes it is decided when a document starts.
  if (!defaults.datatype.empty() && !Takes(kProcessorDatatypes, defaults.datatype)) {
    return FailWith(win::ERROR_INVALID_DATATYPE);
  }
  *handle = new PrinterHandleData;
  (*handle)->printer_id = id;
  (*handle)->access = access;
  (*handle)->datatype = defaults.datatype;
  (*handle)->dev_mode = defaults.dev_mode;
  return win::ERROR_SUCCESS;
}

DWORD ClosePrinter(PrinterHandle handle) {
  if (IsRemote(handle)) return remote::Close(handle);
  if (handle == nullptr) return FailWith(win::ERROR_INVALID_HANDLE);
  // A document left open is ended: what was written is queued, not lost.
  if (handle->job_id != 0) (void)EndDocPrinter(handle);
  delete handle;
  return win::ERROR_SUCCESS;
}

DWORD GetPrinter(PrinterHandle handle, PrinterInfo2* info) {
  if (IsRemote(handle)) return remote::CallOn(handle, Op::GetPrinter, remote::Results(info));
  if (handle == nullptr) return FailWith(win::ERROR_INVALID_HANDLE);
  sqlite3* db = Db();
  if (db == nullptr) return StoreFailure();
  if (!LoadPrinter(db, handle->printer_id, info)) return FailWith(win::ERROR_INVALID_PRINTER_NAME);
  return win::ERROR_SUCCESS;
}

DWORD SetPrinter(PrinterHandle handle, const PrinterInfo2& info) {
  if (IsRemote(handle)) return remote::CallOn(handle, Op::SetPrinter, info);
  return HandleChange(handle, Operation::kSetPrinter, PRINTER_ACCESS_ADMINISTER,
                      [&](sqlite3* db, WriteTransaction& txn) {
    PrinterInfo2 current;
    if (!LoadPrinter(db, handle->printer_id, &current)) return FailWith(win::ERROR_INVALID_PRINTER_NAME);
    if (DWORD error = CheckPrinterRecord(db, info, handle->printer_id)) return FailWith(error);
    Statement set(db,
                  "UPDATE printers SET name = ?1, share_name = ?2, port = ?3, driver = ?4, "
                  "comment = ?5, location = ?6, sep_file = ?7, print_processor = ?8, "
                  "datatype = ?9, parameters = ?10, attributes = ?11, priority = ?12, "
                  "default_priority = ?13, start_time = ?14, until_time = ?15, devmode = ?16 "
                  "WHERE id = ?17");
    BindPrinterFields(set, info, info.dev_mode ? info.dev_mode : current.dev_mode);
    set.Bind(17, handle->printer_id);
    // A port change may let waiting jobs go out, parked ones included.
    Statement unpark(db, "UPDATE jobs SET retry_at = 0 WHERE printer_id = ?1");
    unpark.Bind(1, handle->printer_id);
    if (!set.Run() || !unpark.Run() || !txn.Commit()) return StoreFailure();
    EnsureDespooler();
    return win::ERROR_SUCCESS;
  });
}

DWORD SetPrinterCommand(PrinterHandle handle, DWORD command, DWORD status_value) {
  if (IsRemote(handle)) return remote::CallOn(handle, Op::SetPrinterCommand, command, status_value);
  return HandleChange(handle, std::nullopt, PRINTER_ACCESS_ADMINISTER,
                      [&](sqlite3* db, WriteTransaction& txn) {
    PrinterInfo2 info;
    if (!LoadPrinter(db, handle->printer_id, &info)) return FailWith(win::ERROR_INVALID_PRINTER_NAME);
    const char* sql = nullptr;
    switch (command) {
      case PRINTER_CONTROL_PAUSE: sql = "UPDATE printers SET status = status | 1 WHERE id = ?1"; break;
      case PRINTER_CONTROL_RESUME: sql = "UPDATE printers SET status = status & ~1 WHERE id = ?1"; break;
      case PRINTER_CONTROL_SET_STATUS:
        // Pending deletion is the spooler's own state; a status setter keeps it.
        sql = "UPDATE printers SET status = (?2 & ~4) | (status & 4) WHERE id = ?1";
        break;
      case PRINTER_CONTROL_PURGE: {
        // Jobs being written are marked; they leave when their write stops.
        Statement mark(db,
                       "UPDATE jobs SET status = status | 4 WHERE printer_id = ?1 AND (status & 16) != 0");
        mark.Bind(1, handle->printer_id);
        if (!mark.Run()) return StoreFailure();
        std::vector<std::int64_t> idle;
        Statement list(db, "SELECT id, status FROM jobs WHERE printer_id = ?1 AND (status & 16) = 0");
        list.Bind(1, handle->printer_id);
        while (list.Step() == SQLITE_ROW) {
          bool spooling = (list.Int(1) & JOB_STATUS_SPOOLING) != 0;
          if (!spooling || !JobWriterAlive(list.Int(0))) idle.push_back(list.Int(0));
        }
        for (std::int64_t id : idle) {
          if (!RemoveJob(db, id)) return StoreFailure();
        }
        // Jobs still being spooled are cancelled: their data is dropped at the end.
        Statement spooling(db,
                           "UPDATE jobs SET status = status | 4 WHERE printer_id = ?1 AND (status & 8) != 0");
        spooling.Bind(1, handle->printer_id);
        if (!spooling.Run() || !txn.Commit()) return StoreFailure();
        return win::ERROR_SUCCESS;
      }
      default: return FailWith(win::ERROR_INVALID_PRINTER_COMMAND);
    }
    Statement set(db, sql);
    set.Bind(1, handle->printer_id).Bind(2, static_cast<std::int64_t>(status_value));
    if (!set.Run() || !txn.Commit()) return StoreFailure();
    // A new status may clear the paused bit just as a resume does; the
    // despooler may have ended meanwhile and must learn of the waiting jobs.
    if (command == PRINTER_CONTROL_RESUME || command == PRINTER_CONTROL_SET_STATUS) EnsureDespooler();
    return win::ERROR_SUCCESS;
  });
}

DWORD DeletePrinter(PrinterHandle handle) {
  if (IsRemote(handle)) return remote::CallOn(handle, Op::DeletePrinter);
  return HandleChange(handle, std::nullopt, DELETE_ACCESS, [&](sqlite3* db, WriteTransaction& txn) {
    PrinterInfo2 info;
    if (!LoadPrinter(db, handle->printer_id, &info)) return FailWith(win::ERROR_INVALID_PRINTER_NAME);
    const char* sql = info.jobs == 0 ? "DELETE FROM printers WHERE id = ?1"
                                     : "UPDATE printers SET status = status | 4 WHERE id = ?1";
    Statement remove(db, sql);
    remove.Bind(1, handle->printer_id);
    if (!remove.Run()) return StoreFailure();
    Statement clear_default(db, "DELETE FROM meta WHERE key = 'default_printer' AND value = ?1");
    clear_default.Bind(1, info.printer_name);
    if (!clear_default.Run() || !txn.Commit()) return StoreFailure();
    return win::ERROR_SUCCESS;
  });
}

DWORD GetPrinterDriver(PrinterHandle handle, DriverInfo3* driver) {
  if (IsRemote(handle)) return remote::CallOn(handle, Op::GetPrinterDriver, remote::Results(driver));
  if (handle == nullptr) return FailWith(win::ERROR_INVALID_HANDLE);
  sqlite3* db = Db();
  if (db == nullptr) return StoreFailure();
  PrinterInfo2 info;
  if (!LoadPrinter(db, handle->printer_id, &info)) return FailWith(win::ERROR_INVALID_PRINTER_NAME);
  if (!LoadDriver(db, info.driver_name, driver)) return FailWith(win::ERROR_UNKNOWN_PRINTER_DRIVER);
  return win::ERROR_SUCCESS;
}

DWORD GetDefaultPrinter(std::wstring* name) {
  if (ViaServer()) return remote::Call(Op::GetDefaultPrinter, remote::Results(name));
  sqlite3* db = Db();
  if (db == nullptr) return StoreFailure();
  Statement find(db,
                 "SELECT p.name FROM meta m JOIN printers p ON p.name = m.value "
                 "WHERE m.key = 'default_printer'");
  if (find.Step() != SQLITE_ROW) return FailWith(win::ERROR_INVALID_PRINTER_NAME);
  *name = find.Text(0);
  return win::ERROR_SUCCESS;
}

DWORD SetDefaultPrinter(const std::wstring& name) {
  if (ViaServer()) return remote::Call(Op::SetDefaultPrinter, name);
  return AdministratorChange(std::nullopt, win::ERROR_SUCCESS, [&](sqlite3* db, WriteTransaction& txn) {
    std::int64_t id = 0;
    if (!FindPrinterByName(db, name, &id)) return FailWith(win::ERROR_INVALID_PRINTER_NAME);
    PrinterInfo2 info;
    (void)LoadPrinter(db, id, &info);
    Statement set(db, "INSERT OR REPLACE INTO meta(key, value) VALUES('default_printer', ?1)");
    set.Bind(1, info.printer_name);
    if (!set.Run() || !txn.Commit()) return StoreFailure();
    return win::ERROR_SUCCESS;
  });
}

std::vector<std::wstring> SupportedDatatypes(const PrinterInfo2& printer, const DriverInfo3& driver) {
  if (driver.version == 4) return {L"XPS_PASS"};
  std::vector<std::wstring> types = {L"RAW", L"RAW [FF appended]", L"RAW [FF auto]"};
  if ((printer.attributes & PRINTER_ATTRIBUTE_RAW_ONLY) == 0) {
    types.push_back(L"TEXT");
    types.push_back(L"NT EMF 1.008");
  }
  for (const std::wstring& file : driver.dependent_files) {
    std::wstring lower = file;
    for (wchar_t& c : lower) {
      if (c >= L'A' && c <= L'Z') c += 32;
    }
    if (lower.find(L"-pipelineconfig.xml") != std::wstring::npos) {
      types.push_back(L"XPS_PASS");
      break;
    }
  }
  return types;
}

// --- Jobs --------------------------------------------------------------------

DWORD EnumJobs(PrinterHandle handle, DWORD first_job, DWORD count, std::vector<JobInfo2>* jobs) {
  if (IsRemote(handle)) {
    return remote::CallOn(handle, Op::EnumJobs, first_job, count, remote::Results(jobs));
  }
  if (handle == nullptr) return FailWith(win::ERROR_INVALID_HANDLE);
  sqlite3* db = Db();
  if (db == nullptr) return StoreFailure();
  std::string sql = std::string("SELECT ") + kJobColumns +
                    " FROM jobs j JOIN printers p ON p.id = j.printer_id WHERE j.printer_id = ?1"
                    " ORDER BY j.id";
  Statement list(db, sql.c_str());
  list.Bind(1, handle->printer_id);
  jobs->clear();
  // Positions count the whole queue; first_job and count the jobs shown.
  DWORD position = 0;
  DWORD shown = 0;
  const Caller& caller = CurrentCaller();
  while (list.Step() == SQLITE_ROW) {
    ++position;
    JobInfo2 job = ReadJob(list);
    if (!MaySee(caller, job)) continue;
    if (++shown <= first_job) continue;
    if (jobs->size() >= count) break;
    job.position = position;
    jobs->push_back(std::move(job));
  }
  return win::ERROR_SUCCESS;
}

DWORD GetJob(PrinterHandle handle, DWORD job_id, JobInfo2* job) {
  if (IsRemote(handle)) return remote::CallOn(handle, Op::GetJob, job_id, remote::Results(job));
  if (handle == nullptr) return FailWith(win::ERROR_INVALID_HANDLE);
  sqlite3* db = Db();
  if (db == nullptr) return StoreFailure();
  ReadTransaction view(db);
  std::string sql = std::string("SELECT ") + kJobColumns +
                    " FROM jobs j JOIN printers p ON p.id = j.printer_id"
                    " WHERE j.id = ?1 AND j.printer_id = ?2";
  Statement find(db, sql.c_str());
  find.Bind(1, static_cast<std::int64_t>(job_id)).Bind(2, handle->printer_id);
  if (find.Step() != SQLITE_ROW) return FailWith(win::ERROR_INVALID_PARAMETER);
  *job = ReadJob(find);
  if (!MaySee(CurrentCaller(), *job)) {
    *job = JobInfo2{};
    return FailWith(win::ERROR_ACCESS_DENIED);
  }
  Statement position(db, "SELECT COUNT(*) FROM jobs WHERE printer_id = ?1 AND id <= ?2");
  position.Bind(1, handle->printer_id).Bind(2, static_cast<std::int64_t>(job_id));
  if (position.Step() == SQLITE_ROW) job->position = static_cast<DWORD>(position.Int(0));
  return win::ERROR_SUCCESS;
}

DWORD SetJobCommand(PrinterHandle handle, DWORD job_id, DWORD command) {
  if (IsRemote(handle)) return remote::CallOn(handle, Op::SetJobCommand, job_id, command);
  return HandleChange(handle, std::nullopt, 0, [&](sqlite3* db, WriteTransaction& txn) {
    Statement find(db, "SELECT status, user_name FROM jobs WHERE id = ?1 AND printer_id = ?2");
    find.Bind(1, static_cast<std::int64_t>(job_id)).Bind(2, handle->printer_id);
    if (find.Step() != SQLITE_ROW) return FailWith(win::ERROR_INVALID_PARAMETER);
    DWORD status = static_cast<DWORD>(find.Int(0));
    bool own = find.Text(1) == CurrentCaller().user_name;
    if (!own && (handle->access & PRINTER_ACCESS_ADMINISTER) == 0) return FailWith(win::ERROR_ACCESS_DENIED);
    bool wake = false;
    switch (command) {
      case JOB_CONTROL_PAUSE: status |= JOB_STATUS_PAUSED; break;
      case JOB_CONTROL_RESUME: status &= ~JOB_STATUS_PAUSED; wake = true; break;
      case JOB_CONTROL_RESTART: status &= ~JOB_STATUS_ERROR; wake = true; break;
      case JOB_CONTROL_CANCEL:
      case JOB_CONTROL_DELETE:
        if ((status & JOB_STATUS_PRINTING) == 0 &&
            ((status & JOB_STATUS_SPOOLING) == 0 || !JobWriterAlive(job_id))) {
          if (!RemoveJob(db, job_id) || !txn.Commit()) return StoreFailure();
          return win::ERROR_SUCCESS;
        }
        status |= JOB_STATUS_DELETING;
        break;
      default: return FailWith(win::ERROR_INVALID_PARAMETER);
    }
    Statement set(db, "UPDATE jobs SET status = ?1, retry_at = 0 WHERE id = ?2");
    set.Bind(1, static_cast<std::int64_t>(status)).Bind(2, static_cast<std::int64_t>(job_id));
    if (!set.Run() || !txn.Commit()) return StoreFailure();
    if (wake) EnsureDespooler();
    return win::ERROR_SUCCESS;
  });
}

DWORD SetJob(PrinterHandle handle, DWORD job_id, const JobInfo2& job) {
  if (IsRemote(handle)) return remote::CallOn(handle, Op::SetJob, job_id, job);
  return HandleChange(handle, std::nullopt, 0, [&](sqlite3* db, WriteTransaction& txn) {
    Statement find(db, "SELECT user_name, priority FROM jobs WHERE id = ?1 AND printer_id = ?2");
    find.Bind(1, static_cast<std::int64_t>(job_id)).Bind(2, handle->printer_id);
    if (find.Step() != SQLITE_ROW) return FailWith(win::ERROR_INVALID_PARAMETER);
    std::wstring owner = find.Text(0);
    const std::int64_t priority = job.priority == 0 ? 1 : job.priority;
    bool admin = (handle->access & PRINTER_ACCESS_ADMINISTER) != 0;
    // An owner's job keeps its owner and its place among everybody's jobs.
    if (!admin && (owner != CurrentCaller().user_name || job.user_name != owner ||
                   priority != find.Int(1))) {
      return FailWith(win::ERROR_ACCESS_DENIED);
    }
    Statement set(db,
                  "UPDATE jobs SET user_name = ?1, document = ?2, notify_name = ?3, priority = ?4, "
                  "status_text = ?5, devmode = ?6 WHERE id = ?7");
    set.Bind(1, job.user_name).Bind(2, job.document).Bind(3, job.notify_name);
    set.Bind(4, priority);
    set.Bind(5, job.status_text).Bind(6, DevModeToText(job.dev_mode));
    set.Bind(7, static_cast<std::int64_t>(job_id));
    if (!set.Run() || !txn.Commit()) return StoreFailure();
    return win::ERROR_SUCCESS;
  });
}

// --- Documents -----------------------------------------------------------------

namespace {

// Whose room on the disk a document takes: an administrator's document for
// another account's job (the print service's reprints) is that account's;
// any other is its writer's.
Caller DocumentAccount(const Caller& caller, const DocInfo1& doc) {
  if (!caller.administrator || doc.on_behalf_of.empty() || doc.on_behalf_of == caller.user_name) {
    return caller;
  }
  return NamedCaller(doc.on_behalf_of);
}

}  // namespace

DWORD StartDocPrinter(PrinterHandle handle, const DocInfo1& doc, DWORD* job_id) {
  *job_id = 0;
  if (handle != nullptr) handle->refusal.clear();
  if (IsRemote(handle)) {
    return remote::CallOn(handle, Op::StartDocPrinter, doc, remote::Results(job_id));
  }
  if (handle == nullptr) return FailWith(win::ERROR_INVALID_HANDLE);
  if (handle->job_id != 0) return FailWith(win::ERROR_INVALID_PRINTER_STATE);
  // The writer and the account whose room the job takes are looked up once
  // for the job: its writes ask the handle.
  const Caller caller = CurrentCaller();
  // The despooler writes an output file as root: only an administrator may
  // name one.
  if (!doc.output_file.empty() && !caller.administrator) return FailWith(win::ERROR_ACCESS_DENIED);
  std::int64_t id = 0;
  bool to_pipe = false;
  FileHandle data;
  const Caller account = DocumentAccount(caller, doc);
  const DWORD result = ChangeStore(win::ERROR_SUCCESS, [&](sqlite3* db, WriteTransaction& txn) {
    PrinterInfo2 printer;
    DriverInfo3 driver;
    if (!HandlePrinter(db, handle, &printer, &driver)) return FailWith(win::ERROR_INVALID_PRINTER_NAME);
    to_pipe = KindOfPort(printer.port_name) == PortKind::kPipe;
    if (printer.status & PRINTER_STATUS_PENDING_DELETION) return FailWith(win::ERROR_PRINTER_DELETED);
    std::wstring datatype = !doc.datatype.empty()      ? doc.datatype
                            : !handle->datatype.empty() ? handle->datatype
                                                        : OrDefault(printer.datatype, L"RAW");
    if (!Takes(SupportedDatatypes(printer, driver), datatype)) return FailWith(win::ERROR_INVALID_DATATYPE);
    std::optional<DevMode> dev_mode = handle->dev_mode ? handle->dev_mode : printer.dev_mode;
    Statement add(db,
                  "INSERT INTO jobs(printer_id, document, user_name, machine, notify_name, "
                  "datatype, print_processor, parameters, driver, status, status_text, priority, "
                  "submitted, devmode, output_file, pid, reprints, account) "
                  "VALUES(?1, ?2, ?3, ?4, ?3, ?5, ?6, ?7, ?8, 8, '', 1, ?9, ?10, ?11, ?12, ?13, ?14)");
    add.Bind(1, handle->printer_id).Bind(2, doc.document_name).Bind(3, caller.user_name);
    add.Bind(4, MachineName()).Bind(5, datatype);
    add.Bind(6, OrDefault(printer.print_processor, kPrintProcessor)).Bind(7, printer.parameters);
    add.Bind(8, printer.driver_name).Bind(9, NowMs()).Bind(10, DevModeToText(dev_mode));
    add.Bind(11, doc.output_file).Bind(12, static_cast<std::int64_t>(getpid()));
    add.Bind(13, static_cast<std::int64_t>(std::min(doc.reprints, kMostReprints)));
    add.Bind(14, account.user_name);
    if (!add.Run()) return StoreFailure();
    id = sqlite3_last_insert_rowid(db);
    // The job appears with its data file held by its writer (LockJobData),
    // never without. The despooler and the administrators read the data;
    // nobody else.
    const std::string path = JobDataPath(static_cast<std::uint32_t>(id));
    data = FileHandle(OpenRootFile(path, O_WRONLY | O_TRUNC, kSharedFileMode));
    if (!data.valid()) return FailWith(ErrnoToWin32(errno));
    if (!LockJobData(data.get())) {
      const DWORD error = ErrnoToWin32(errno);
      unlink(path.c_str());
      return FailWith(error);
    }
    if (!txn.Commit()) {
      unlink(path.c_str());
      return StoreFailure();
    }
    return win::ERROR_SUCCESS;
  });
  if (result != win::ERROR_SUCCESS) return result;
  handle->job_id = static_cast<DWORD>(id);
  handle->data = std::move(data);
  handle->page_open = false;
  handle->pages = 0;
  handle->size = 0;
  handle->write_behind = WriteBehind(to_pipe ? kHandOverMinimum : WriteBehind::kNever);
  handle->account = account.user_name;
  handle->privileged = account.administrator;
  handle->others_held = 0;
  handle->others_seen_at.reset();
  *job_id = handle->job_id;
  return win::ERROR_SUCCESS;
}

namespace {

// Removes a job that is being spooled. Its data goes first: on a full disk
// that is what frees the room the store needs to remove the record.
void DiscardJob(DWORD job_id) {
  unlink(JobDataPath(job_id).c_str());
  sqlite3* db = Db();
  if (db == nullptr) return;
  WriteTransaction txn(db);
  if (txn.ok() && RemoveJob(db, job_id)) (void)txn.Commit();
}

// Records the spooled pages and size so far. At the document's end the job
// leaves "spooling" and its writer lets go of the data file in the same
// transaction, so nobody finds it spooling with its data file unheld while
// its writer lives.
DWORD UpdateProgress(PrinterHandle handle, bool finished) {
  return ChangeStore(win::ERROR_SUCCESS, [&](sqlite3* db, WriteTransaction& txn) {
    Statement find(db, "SELECT status FROM jobs WHERE id = ?1");
    find.Bind(1, static_cast<std::int64_t>(handle->job_id));
    // A job that was deleted meanwhile has no progress to record.
    if (find.Step() != SQLITE_ROW) return win::ERROR_SUCCESS;
    DWORD status = static_cast<DWORD>(find.Int(0));
    if (finished && (status & JOB_STATUS_DELETING)) {
      if (!RemoveJob(db, handle->job_id) || !txn.Commit()) return StoreFailure();
      return win::ERROR_SUCCESS;
    }
    if (finished) status &= ~JOB_STATUS_SPOOLING;
    Statement set(db, "UPDATE jobs SET total_pages = ?1, size = ?2, status = ?3 WHERE id = ?4");
    set.Bind(1, static_cast<std::int64_t>(handle->pages));
    set.Bind(2, static_cast<std::int64_t>(handle->size));
    set.Bind(3, static_cast<std::int64_t>(status));
    set.Bind(4, static_cast<std::int64_t>(handle->job_id));
    if (!set.Run()) return StoreFailure();
    if (finished) handle->data.Close();
    if (!txn.Commit()) return StoreFailure();
    return win::ERROR_SUCCESS;
  });
}

// An ordinary account's other jobs are looked at again once the document
// has grown by this much since the last look, and before any refusal: a
// document spooled beside others of the same account (at most a few dozen,
// session.h) overruns the account's share by this much at most.
constexpr std::uint64_t kRelookBytes = 1u << 20;

void LookAtOtherJobs(PrinterHandle handle) {
  if (sqlite3* db = Db()) handle->others_held = HeldByAccount(db, handle->account, handle->job_id);
  handle->others_seen_at = handle->size;
}

// How many more bytes the handle's document may take now (spool_room.h).
// `wanted`: what the caller would write, which a stale look never refuses.
std::uint64_t DocumentRoom(PrinterHandle handle, std::uint64_t wanted) {
  const int fd = handle->data.get();
  if (handle->privileged) return SpoolRoom(fd, true, 0);
  bool fresh = false;
  if (!handle->others_seen_at || handle->size - *handle->others_seen_at >= kRelookBytes) {
    LookAtOtherJobs(handle);
    fresh = true;
  }
  std::uint64_t room = SpoolRoom(fd, false, handle->others_held + handle->size);
  if (room < wanted && !fresh) {
    LookAtOtherJobs(handle);
    room = SpoolRoom(fd, false, handle->others_held + handle->size);
  }
  return room;
}

// The document cannot be spooled whole for want of room: it fails as at a
// full disk. Its cause, from a fresh look at what is held, goes to the
// handle for the client and to the log with the account, once.
DWORD RefuseForRoom(PrinterHandle handle) {
  if (!handle->write_failed) {
    handle->write_failed = true;
    std::wstring printer;
    std::uint64_t own = handle->size;
    std::uint64_t others = 0;
    if (sqlite3* db = Db()) {
      Statement name(db, "SELECT name FROM printers WHERE id = ?1");
      name.Bind(1, handle->printer_id);
      if (name.Step() == SQLITE_ROW) printer = name.Text(0);
      own += HeldByAccount(db, handle->account, handle->job_id);
      others = HeldByOthers(db, handle->account);
    }
    struct statvfs fs;
    const NoRoom cause = fstatvfs(handle->data.get(), &fs) == 0
                             ? WhyNoRoom(fs, handle->privileged, own, others)
                             : NoRoom::kDiskFull;
    handle->refusal = NoRoomText(cause, own);
    LogSpoolingRefused(handle->account, printer, NoRoomReason(cause, own));
  }
  return FailWith(win::ERROR_DISK_FULL);
}

}  // namespace

DWORD StartPagePrinter(PrinterHandle handle) {
  if (IsRemote(handle)) return remote::CallOn(handle, Op::StartPagePrinter);
  if (handle == nullptr) return FailWith(win::ERROR_INVALID_HANDLE);
  if (handle->job_id == 0) return FailWith(ERROR_SPL_NO_STARTDOC);
  if (handle->page_open) (void)EndPagePrinter(handle);
  handle->page_open = true;
  ++handle->pages;
  return win::ERROR_SUCCESS;
}

DWORD WritePrinter(PrinterHandle handle, const void* data, std::size_t size, DWORD* written) {
  if (IsRemote(handle)) return remote::SendBytes(handle, data, size, written);
  if (written != nullptr) *written = 0;
  if (handle == nullptr) return FailWith(win::ERROR_INVALID_HANDLE);
  if (handle->job_id == 0) return FailWith(ERROR_SPL_NO_STARTDOC);
  if (size > DocumentRoom(handle, size)) return RefuseForRoom(handle);
  if (!WriteFile(handle->data, data, size)) {
    handle->write_failed = true;
    return FailWith(GetLastError());
  }
  handle->size += size;
  handle->write_behind.Wrote(handle->data.get(), handle->size);
  if (written != nullptr) *written = static_cast<DWORD>(size);
  return win::ERROR_SUCCESS;
}

namespace {

// Whether the file has nothing more to read. Reads a byte to find out: a
// caller that finds more fails its job.
bool AtEnd(int file) {
  char probe;
  ssize_t n;
  do {
    n = read(file, &probe, 1);
  } while (n < 0 && errno == EINTR);
  return n == 0;
}

}  // namespace

DWORD WritePrinterFromFile(PrinterHandle handle, int file, std::uint64_t* written) {
  if (IsRemote(handle)) return remote::SendFile(handle, file, written);
  if (written != nullptr) *written = 0;
  if (handle == nullptr) return FailWith(win::ERROR_INVALID_HANDLE);
  if (handle->job_id == 0) return FailWith(ERROR_SPL_NO_STARTDOC);
  constexpr std::size_t kBlock = 64u << 20;
  struct stat info;
  if (fstat(file, &info) == 0 && S_ISREG(info.st_mode)) {
    handle->write_behind.Expect(handle->size + static_cast<std::uint64_t>(info.st_size));
  }
  bool in_kernel = true;
  std::vector<char> buffer;
  for (;;) {
    // Never a block beyond the room: a file larger than that fails with
    // the full disk once the room is taken.
    const std::uint64_t room = DocumentRoom(handle, 1);
    if (room == 0) {
      if (AtEnd(file)) return win::ERROR_SUCCESS;
      return RefuseForRoom(handle);
    }
    const std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, room));
    ssize_t n = -1;
    if (in_kernel) {
      n = copy_file_range(file, nullptr, handle->data.get(), nullptr, block, 0);
      // Another file system, or a file the kernel cannot copy: by reads.
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        in_kernel = false;
        buffer.resize(1u << 20);
        continue;
      }
    } else {
      n = read(file, buffer.data(), std::min(buffer.size(), block));
      if (n > 0 && !WriteFile(handle->data, buffer.data(), static_cast<std::size_t>(n))) {
        handle->write_failed = true;
        return FailWith(GetLastError());
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      handle->write_failed = true;
      return FailWith(ErrnoToWin32(errno));
    }
    if (n == 0) return win::ERROR_SUCCESS;
    handle->size += static_cast<std::uint64_t>(n);
    handle->write_behind.Wrote(handle->data.get(), handle->size);
    if (written != nullptr) *written += static_cast<std::uint64_t>(n);
  }
}

DWORD EndPagePrinter(PrinterHandle handle) {
  if (IsRemote(handle)) return remote::CallOn(handle, Op::EndPagePrinter);
  if (handle == nullptr) return FailWith(win::ERROR_INVALID_HANDLE);
  if (handle->job_id == 0) return FailWith(ERROR_SPL_NO_STARTDOC);
  handle->page_open = false;
  return UpdateProgress(handle, false);
}

DWORD EndDocPrinter(PrinterHandle handle) {
  if (IsRemote(handle)) return remote::CallOn(handle, Op::EndDocPrinter);
  if (handle == nullptr) return FailWith(win::ERROR_INVALID_HANDLE);
  if (handle->job_id == 0) return FailWith(ERROR_SPL_NO_STARTDOC);
  handle->page_open = false;
  DWORD result = handle->write_failed ? win::ERROR_SUCCESS : UpdateProgress(handle, true);
  handle->data.Close();
  // A job whose data is incomplete, or that cannot be queued, goes now: it
  // would otherwise print short or stay "spooling" for good.
  if (handle->write_failed || result != win::ERROR_SUCCESS) DiscardJob(handle->job_id);
  handle->job_id = 0;
  handle->write_failed = false;
  EnsureDespooler();
  if (result != win::ERROR_SUCCESS) SetLastError(result);
  return result;
}

std::wstring WriteRefusal(PrinterHandle handle) { return handle != nullptr ? handle->refusal : std::wstring(); }

// --- Drivers -------------------------------------------------------------------

DWORD EnumPrinterDrivers(std::vector<DriverInfo3>* drivers) {
  if (ViaServer()) return remote::Call(Op::EnumPrinterDrivers, remote::Results(drivers));
  sqlite3* db = Db();
  if (db == nullptr) return StoreFailure();
  std::string sql = std::string("SELECT ") + kDriverColumns + " FROM drivers ORDER BY id";
  Statement list(db, sql.c_str());
  drivers->clear();
  while (list.Step() == SQLITE_ROW) drivers->push_back(ReadDriver(list));
  return win::ERROR_SUCCESS;
}

DWORD AddPrinterDriver(const DriverInfo3& driver) {
  if (ViaServer()) return remote::Call(Op::AddPrinterDriver, driver);
  const DWORD refusal = driver.name.empty() ? win::ERROR_INVALID_PARAMETER : win::ERROR_SUCCESS;
  return AdministratorChange(std::nullopt, refusal, [&](sqlite3* db, WriteTransaction& txn) {
    DriverInfo3 existing;
    if (LoadDriver(db, driver.name, &existing)) return FailWith(win::ERROR_PRINTER_DRIVER_ALREADY_INSTALLED);
    std::wstring files;
    for (const std::wstring& file : driver.dependent_files) files += file + L"\n";
    Statement add(db,
                  "INSERT INTO drivers(name, version, environment, driver_path, data_file, "
                  "config_file, help_file, dependent_files, monitor_name, default_datatype) "
                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    add.Bind(1, driver.name).Bind(2, static_cast<std::int64_t>(driver.version));
    add.Bind(3, OrDefault(driver.environment, kEnvironment)).Bind(4, driver.driver_path);
    add.Bind(5, driver.data_file).Bind(6, driver.config_file).Bind(7, driver.help_file);
    add.Bind(8, files).Bind(9, driver.monitor_name).Bind(10, OrDefault(driver.default_datatype, L"RAW"));
    if (!add.Run() || !txn.Commit()) return StoreFailure();
    return win::ERROR_SUCCESS;
  });
}

DWORD DeletePrinterDriver(const std::wstring& name) {
  if (ViaServer()) return remote::Call(Op::DeletePrinterDriver, name);
  return AdministratorChange(std::nullopt, win::ERROR_SUCCESS, [&](sqlite3* db, WriteTransaction& txn) {
    DriverInfo3 existing;
    if (!LoadDriver(db, name, &existing)) return FailWith(win::ERROR_UNKNOWN_PRINTER_DRIVER);
    Statement users(db, "SELECT 1 FROM printers WHERE driver = ?1");
    users.Bind(1, name);
    if (users.Step() == SQLITE_ROW) return FailWith(win::ERROR_PRINTER_DRIVER_IN_USE);
    Statement remove(db, "DELETE FROM drivers WHERE name = ?1");
    remove.Bind(1, name);
    if (!remove.Run() || !txn.Commit()) return StoreFailure();
    return win::ERROR_SUCCESS;
  });
}

}  // namespace platform::spooler
