/*
 * Turns store rows into printer, job and driver records by fixed column positions, loads and
 * removes rows with prepared statements, and clears away jobs and data files whose writers have
 * gone. Each reader's column indices must follow the order of kPrinterFields, kJobColumns or
 * kDriverColumns. A writer's presence is an exclusive flock on its data file: a shared probe that
 * fails means the lock is held. RemoveJob works inside its caller's write transaction, while
 * RemoveAbandonedJobs and RemoveStrayJobData each open their own.
 */
#include "platform/spooler/records.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"

namespace platform::spooler {

// Eight numbers joined by commas, in the order DevModeFromText reads them back.
std::wstring DevModeToText(const std::optional<DevMode>& dm) {
  if (!dm) return {};
  std::wostringstream out;
  out << dm->orientation << L',' << dm->paper_size << L',' << dm->paper_length << L','
      << dm->paper_width << L',' << dm->copies << L',' << dm->default_source << L','
      << dm->color << L',' << dm->duplex;
  return out.str();
}

std::optional<DevMode> DevModeFromText(const std::wstring& text) {
  // The empty text is what DevModeToText gives for no device mode, so it reads back as none.
  if (text.empty()) return std::nullopt;
  DevMode dm;
  std::int16_t* fields[] = {&dm.orientation, &dm.paper_size, &dm.paper_length,
                            &dm.paper_width, &dm.copies,     &dm.default_source,
                            &dm.color,       &dm.duplex};
  // Read without a stream, whose set-up costs more than the rest of a job's
  // record: every listed job has its device mode read. A field that is
  // missing or no number is 0, as are the fields after it.
  const wchar_t* at = text.c_str();
  bool reading = true;
  for (std::int16_t* field : fields) {
    long value = 0;
    if (reading) {
      wchar_t* end = nullptr;
      // Once a field fails to parse, reading stops for good: "1,x,5" gives orientation 1 and every
      // later field 0, though a 5 follows.
      value = std::wcstol(at, &end, 10);
      reading = end != at;
      at = end;
      if (*at != L'\0') ++at;  // the comma
    }
    *field = static_cast<std::int16_t>(reading ? value : 0);
  }
  return dm;
}

PrinterInfo2 ReadPrinter(const Statement& row, std::int64_t* id) {
  PrinterInfo2 info;
  // Column 0 is the row id, which the record has no field for, so it is handed back only when
  // asked.
  if (id != nullptr) *id = row.Int(0);
  info.printer_name = row.Text(1);
  info.share_name = row.Text(2);
  info.port_name = row.Text(3);
  info.driver_name = row.Text(4);
  info.comment = row.Text(5);
  info.location = row.Text(6);
  info.sep_file = row.Text(7);
  info.print_processor = row.Text(8);
  info.datatype = row.Text(9);
  info.parameters = row.Text(10);
  info.attributes = static_cast<DWORD>(row.Int(11));
  info.priority = static_cast<DWORD>(row.Int(12));
  info.default_priority = static_cast<DWORD>(row.Int(13));
  info.start_time = static_cast<DWORD>(row.Int(14));
  info.until_time = static_cast<DWORD>(row.Int(15));
  info.status = static_cast<DWORD>(row.Int(16));
  info.dev_mode = DevModeFromText(row.Text(17));
  // Column 18 is the job count, or the literal 0 that LoadPrinter selects without count_jobs.
  info.jobs = static_cast<DWORD>(row.Int(18));
  return info;
}

JobInfo2 ReadJob(const Statement& row) {
  JobInfo2 job;
  job.job_id = static_cast<DWORD>(row.Int(0));
  job.printer_name = row.Text(1);
  job.machine_name = row.Text(2);
  job.user_name = row.Text(3);
  job.document = row.Text(4);
  job.notify_name = row.Text(5);
  job.datatype = row.Text(6);
  job.print_processor = row.Text(7);
  job.parameters = row.Text(8);
  job.driver_name = row.Text(9);
  job.status_text = row.Text(10);
  job.status = static_cast<DWORD>(row.Int(11));
  job.priority = static_cast<DWORD>(row.Int(12));
  job.total_pages = static_cast<DWORD>(row.Int(13));
  job.size64 = static_cast<std::uint64_t>(row.Int(14));
  // The 32-bit size keeps only the low bits of a size of 4 GiB or more.
  job.size = static_cast<DWORD>(job.size64);
  job.submitted_ms = row.Int(15);
  job.dev_mode = DevModeFromText(row.Text(16));
  // Column 17 (j.printer_id) is skipped: the record names its printer by p.name in column 1.
  job.reprints = static_cast<DWORD>(row.Int(18));
  job.account = row.Text(19);
  return job;
}

DriverInfo3 ReadDriver(const Statement& row) {
  DriverInfo3 driver;
  driver.version = static_cast<DWORD>(row.Int(0));
  driver.name = row.Text(1);
  driver.environment = row.Text(2);
  driver.driver_path = row.Text(3);
  driver.data_file = row.Text(4);
  driver.config_file = row.Text(5);
  driver.help_file = row.Text(6);
  std::wstring files = row.Text(7);
  std::size_t start = 0;
  // Dependent files are stored as one newline-separated text; empty pieces are dropped, so
  // "a.dll\n\nb.dll" gives two entries.
  while (start < files.size()) {
    std::size_t end = files.find(L'\n', start);
    if (end == std::wstring::npos) end = files.size();
    if (end > start) driver.dependent_files.push_back(files.substr(start, end - start));
    start = end + 1;
  }
  driver.monitor_name = row.Text(8);
  driver.default_datatype = row.Text(9);
  return driver;
}

bool FindPrinterByName(sqlite3* db, const std::wstring& name, std::int64_t* id) {
  Statement find(db, "SELECT id FROM printers WHERE name = ?1");
  find.Bind(1, name);
  if (find.Step() != SQLITE_ROW) return false;
  *id = find.Int(0);
  return true;
}

bool LoadPrinter(sqlite3* db, std::int64_t id, PrinterInfo2* info, bool count_jobs) {
  // Without count_jobs the select ends "p.devmode, 0 FROM printers p WHERE p.id = ?1", so the
  // reader still finds 19 columns.
  std::string sql = std::string("SELECT ") + kPrinterFields + (count_jobs ? kPrinterJobs : "0") +
                    " FROM printers p WHERE p.id = ?1";
  Statement load(db, sql.c_str());
  load.Bind(1, id);
  if (load.Step() != SQLITE_ROW) return false;
  *info = ReadPrinter(load);
  return true;
}

bool LoadDriver(sqlite3* db, const std::wstring& name, DriverInfo3* driver) {
  std::string sql = std::string("SELECT ") + kDriverColumns + " FROM drivers WHERE name = ?1";
  Statement load(db, sql.c_str());
  load.Bind(1, name);
  if (load.Step() != SQLITE_ROW) return false;
  *driver = ReadDriver(load);
  return true;
}

bool RemoveJob(sqlite3* db, std::int64_t job_id, JobData data) {
  Statement printer(db, "SELECT printer_id FROM jobs WHERE id = ?1");
  printer.Bind(1, job_id);
  // A job without a row has already gone, which counts as success.
  if (printer.Step() != SQLITE_ROW) return true;
  std::int64_t printer_id = printer.Int(0);
  Statement remove(db, "DELETE FROM jobs WHERE id = ?1");
  remove.Bind(1, job_id);
  if (!remove.Run()) return false;
  // The data file goes before commit, so a full disk gets its room back at once.
  if (data == JobData::kRemove) unlink(JobDataPath(static_cast<std::uint32_t>(job_id)).c_str());
  // Bit 4 of a printer's status marks it pending deletion; the count of jobs sees the row deleted
  // just above, as it is in the same transaction.
  Statement drop(db,
                 "DELETE FROM printers WHERE id = ?1 AND (status & 4) != 0 AND "
                 "NOT EXISTS (SELECT 1 FROM jobs WHERE printer_id = ?1)");
  drop.Bind(1, printer_id);
  return drop.Run();
}

// LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
bool LockJobData(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool JobWriterAlive(std::int64_t job_id) {
  const std::string path = JobDataPath(static_cast<std::uint32_t>(job_id));
  FileHandle data(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  // Only a missing file means no writer; any other failure to open counts as held.
  if (!data.valid()) return errno != ENOENT;
  // A shared probe: lookers never hold each other off, only the writer does.
  return flock(data.get(), LOCK_SH | LOCK_NB) != 0;
}

void RemoveAbandonedJobs(sqlite3* db) {
  std::vector<std::int64_t> abandoned;
  {
    // Bit 8 is the spooling bit that is checked again below as JOB_STATUS_SPOOLING.
    Statement spooling(db, "SELECT id FROM jobs WHERE (status & 8) != 0");
    while (spooling.Step() == SQLITE_ROW) {
      if (!JobWriterAlive(spooling.Int(0))) abandoned.push_back(spooling.Int(0));
    }
  }
  // Nothing found means no write transaction is taken at all, which keeps frequent calls cheap.
  if (abandoned.empty()) return;
  // Looked at again under the write lock: a writer ends its spooling and
  // lets go of its lock inside one write transaction, so a job found
  // spooling here, with its lock free, has truly lost its writer.
  WriteTransaction txn(db);
  if (!txn.ok()) return;
  for (std::int64_t id : abandoned) {
    Statement status(db, "SELECT status FROM jobs WHERE id = ?1");
    status.Bind(1, id);
    // The job may have ended its spooling or been removed between the two looks.
    if (status.Step() != SQLITE_ROW || (status.Int(0) & JOB_STATUS_SPOOLING) == 0) continue;
    // A failed removal returns before Commit.
    if (!JobWriterAlive(id) && !RemoveJob(db, id)) return;
  }
  // Uncommitted, the jobs stay for the next look to remove.
  (void)txn.Commit();
}

namespace {

// The job a data file's name stands for by JobDataPath's naming, or 0.
std::uint32_t JobOfDataFile(const std::string& name) {
  constexpr std::string_view kSuffix = ".spl";
  // "42.spl" stands for job 42; ".spl" alone is too short to name any job.
  if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return 0;
  const std::string digits = name.substr(0, name.size() - kSuffix.size());
  if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  const unsigned long long id = std::strtoull(digits.c_str(), nullptr, 10);
  // The round trip through to_string rejects leading zeros such as "042.spl", and "0.spl" or
  // anything above UINT32_MAX gives 0.
  if (id == 0 || id > UINT32_MAX || std::to_string(id) != digits) return 0;
  return static_cast<std::uint32_t>(id);
}

// The jobs whose data files lie in the folder.
std::vector<std::uint32_t> JobsOfDataFiles() {
  std::vector<std::uint32_t> jobs;
  DIR* folder = opendir(JobDataFolder().c_str());
  // A folder that cannot be opened gives no jobs, so nothing is removed.
  if (folder == nullptr) return jobs;
  while (const dirent* entry = readdir(folder)) {
    if (const std::uint32_t id = JobOfDataFile(entry->d_name)) jobs.push_back(id);
  }
  closedir(folder);
  return jobs;
}

}  // namespace

void RemoveStrayJobData(sqlite3* db) {
  // Nothing is written to the store: its write lock keeps jobs from being
  // added or ended while the folder is held against the rows.
  WriteTransaction txn(db);
  if (!txn.ok()) return;
  Statement named(db, "SELECT 1 FROM jobs WHERE id = ?1");
  for (const std::uint32_t id : JobsOfDataFiles()) {
    // Reset lets the one prepared statement serve every file in turn.
    named.Reset();
    named.Bind(1, static_cast<std::int64_t>(id));
    // A file that a row names, or that a writer still holds, stays.
    if (named.Step() == SQLITE_ROW || JobWriterAlive(id)) continue;
    unlink(JobDataPath(id).c_str());
  }
}

}  // namespace platform::spooler
