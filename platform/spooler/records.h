// Reading and writing the spooler's records from and to the store's rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/spooler/spooler.h"
#include "platform/spooler/store.h"

namespace platform::spooler {

std::wstring DevModeToText(const std::optional<DevMode>& dev_mode);
std::optional<DevMode> DevModeFromText(const std::wstring& text);

// The column lists the readers below expect, in order. A printer's last
// column is the count of its jobs (kPrinterJobs), which reads every one.
inline constexpr const char* kPrinterFields =
    "p.id, p.name, p.share_name, p.port, p.driver, p.comment, p.location, p.sep_file, "
    "p.print_processor, p.datatype, p.parameters, p.attributes, p.priority, "
    "p.default_priority, p.start_time, p.until_time, p.status, p.devmode, ";
inline constexpr const char* kPrinterJobs = "(SELECT COUNT(*) FROM jobs j WHERE j.printer_id = p.id)";
PrinterInfo2 ReadPrinter(const Statement& row, std::int64_t* id = nullptr);

inline constexpr const char* kJobColumns =
    "j.id, p.name, j.machine, j.user_name, j.document, j.notify_name, j.datatype, "
    "j.print_processor, j.parameters, j.driver, j.status_text, j.status, j.priority, "
    "j.total_pages, j.size, j.submitted, j.devmode, j.printer_id, j.reprints, j.account";
JobInfo2 ReadJob(const Statement& row);

inline constexpr const char* kDriverColumns =
    "version, name, environment, driver_path, data_file, config_file, help_file, "
    "dependent_files, monitor_name, default_datatype";
DriverInfo3 ReadDriver(const Statement& row);

// Looks a printer up by name (ASCII case ignored) or id.
[[nodiscard]] bool FindPrinterByName(sqlite3* db, const std::wstring& name, std::int64_t* id);
// Without count_jobs the printer's jobs are not counted (info->jobs 0):
// a document's start has no need of them, whatever the queue holds.
[[nodiscard]] bool LoadPrinter(sqlite3* db, std::int64_t id, PrinterInfo2* info, bool count_jobs = true);
[[nodiscard]] bool LoadDriver(sqlite3* db, const std::wstring& name, DriverInfo3* driver);

// Removes a job's row and, unless kept, its data file (at once: on a full
// disk that frees room before the transaction commits); deletes its printer
// when that was pending deletion and this was its last job. Call inside a
// write transaction. A caller that keeps the data removes it once the
// transaction has committed.
enum class JobData { kRemove, kKeep };
[[nodiscard]] bool RemoveJob(sqlite3* db, std::int64_t job_id, JobData data = JobData::kRemove);

// A job's writer: the process spooling its document holds the job's data
// file locked (flock, exclusive) from the transaction that adds the job to
// the one that ends its spooling. The kernel lets go of the lock when the
// writer's process ends, however it ends, so a job still marked spooling
// whose data file nobody holds will never be finished. (A process id cannot
// tell: a dead process is a zombie for a while, and its number may come back
// as another process's.)
//
// Takes the writer's lock on a job's new data file; false with errno set.
[[nodiscard]] bool LockJobData(int fd);
// Whether the job's writer still holds its data file. A data file that
// cannot be looked at for another reason than its absence counts as held.
bool JobWriterAlive(std::int64_t job_id);
// Removes the jobs marked spooling whose writer has gone. Looks first
// without writing, and takes a write transaction of its own only for such a
// job, so that it may be called often. Not inside a write transaction.
void RemoveAbandonedJobs(sqlite3* db);

// Removes the data files in JobDataFolder(), by JobDataPath's naming, that
// no job names: a despooler that ended between a sent job's end and the
// removal of its data leaves one, and so does a writer that died inside the
// transaction that adds its job. Inside a write transaction of its own, so
// that no job is added or ended meanwhile; a file whose writer still holds
// it (JobWriterAlive) stays. Other files of the folder are not its own and
// stay as well. Not inside a write transaction.
void RemoveStrayJobData(sqlite3* db);

}  // namespace platform::spooler
