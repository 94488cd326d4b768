/*
 * Runs the print service's real programs against a temporary state root for end-to-end tests. The
 * constructor initialises the root, registers the job server and writes the starting
 * configuration; tests then add printers, write the configuration XML through WriteConfig and the
 * action builders, and call StartService. Jobs are queued through the ktprint client or through
 * QueuePrintingJob, and results are watched by polling the log and output files. Child processes
 * are spawned with their output appended to files in the root and reaped with a time limit. The
 * destructor kills a service that is still running.
 */
#include "tests/service/service_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "common/files.h"
#include "ktjob/ijob.h"
#include "platform/com/activation.h"
#include "platform/pipe.h"
#include "platform/root.h"
#include "platform/spooler/remote.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/store.h"
#include "platform/text.h"
#include "tests/support/wait.h"

extern char** environ;

namespace kttest {
namespace {

namespace sp = platform::spooler;
using namespace std::chrono_literals;

const std::wstring kPrefix = L"\\\\.\\pipe\\com.kestrune.port\\";

// Only '&', '<' and '>' are replaced, so for example "a<b&c" becomes "a&lt;b&amp;c"; every other
// byte, including multi-byte UTF-8, is copied unchanged.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

std::string ActionList(const std::string& label, int uid, const std::string& actions) {
  char guid[64];
  // The uid fills the last twelve digits with zero padding, so uid 10 gives
  // "{00000000-0000-0000-0000-000000000010}"; the buffer of 64 holds this with room to spare.
  std::snprintf(guid, sizeof guid, "{00000000-0000-0000-0000-%012d}", uid);
  return "<ActionList><Label>" + Escape(label) +
         "</Label><EnableLoadBalancing>false</EnableLoadBalancing><UID>" + guid +
         "</UID><Actions>" + actions + "</Actions></ActionList>";
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& output) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // Output is appended, not truncated, so several runs that share one file keep all their text;
  // RunProgram removes its file first for that reason.
  posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Stderr becomes a copy of the stdout just opened, so both streams land in the same file in
  // write order.
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0], whether a wrapper word or the program, must be a
  // path that execve can open directly.
  int rc = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  // A failed spawn gives -1 rather than posix_spawn's error number, and every caller checks for a
  // positive pid.
  return rc == 0 ? pid : -1;
}

// The exit code; a process that has not ended within the limit is killed
// and counts as a failure (-1).
int Wait(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(60)) {
  int status = 0;
  auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    // WNOHANG makes this a poll, so the deadline below can be checked every 5 ms instead of
    // blocking forever.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > end) {
      ADD_FAILURE() << "process " << pid << " did not end";
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A process ended by a signal maps to 128 plus the signal number, so one stopped by SIGTERM (15)
  // returns 143 and one stopped by SIGKILL (9) returns 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string WriteFileAction(const std::string& path, bool append) {
  return "<WriteFileOut><Path>" + Escape(path) + "</Path><Append>" + (append ? "true" : "false") +
         "</Append></WriteFileOut>";
}

std::string RunProgramAction(const std::string& program, const std::string& parameters) {
  return "<RunProgram><Program>" + Escape(program) + "</Program><Parameters>" + Escape(parameters) +
         "</Parameters><Timeout>300</Timeout><StdErr>false</StdErr><StdOut>false</StdOut>"
         "</RunProgram>";
}

std::string ReprintAction(const std::string& printer) {
  return "<RePrint><PrinterName>" + Escape(printer) +
         "</PrinterName><SpoolPausedJob>false</SpoolPausedJob></RePrint>";
}

ServiceRoot::ServiceRoot(std::string programs, Configuration configuration,
                         const std::string& disk_size)
    : root_(disk_size), programs_(std::move(programs)) {
  // Runs first, so that File() paths and the out folder below are made in a root that is already
  // initialised.
  platform::InitializeRoot();
  out_ = root_.File("out");
  std::filesystem::create_directories(out_);
  // The apartment stays in scope for both registrations and ends with the constructor.
  platform::com::Apartment apartment;
  EXPECT_EQ(platform::com::RegisterServer(JobServerPath()), 0) << "libktjob.so registration";
  // The script engine, for the tests whose actions run scripts.
  const std::string engine = BinDir() + "/libktvbscript.so";
  // Registration of the script engine is optional: a build without the library still constructs,
  // and its result is ignored.
  if (std::filesystem::exists(engine)) (void)platform::com::RegisterServer(engine);
  // With kAsInitialised, nothing is written here, so the configuration file keeps whatever the
  // root's initialisation wrote.
  if (configuration == Configuration::kEmpty) WriteConfig({});
}

ServiceRoot::~ServiceRoot() {
  if (pid_ > 0) KillService();
}

void ServiceRoot::AddVirtualPrinter(const std::string& name) {
  // The port's name is the pipe prefix followed by the printer's name, which is the same name
  // DeleteVirtualPrinter later removes.
  const std::wstring port = kPrefix + platform::FromUtf8(name);
  ASSERT_EQ(sp::AddPortEx(port, sp::kLocalPortMonitor), 0u);
  AddPrinterOnPort(name, port);
}

void ServiceRoot::AddPrinterOnPort(const std::string& name, const std::wstring& port) {
  sp::PrinterInfo2 info;
  info.printer_name = platform::FromUtf8(name);
  info.port_name = port;
  info.driver_name = L"Generic Raw Passthrough";
  info.comment = L"Kestrune - Virtual Printer";
  info.print_processor = sp::kPrintProcessor;
  // Queued and raw-only, so the bytes a client writes reach the port unchanged through the spool.
  info.attributes = sp::PRINTER_ATTRIBUTE_QUEUED | sp::PRINTER_ATTRIBUTE_RAW_ONLY;
  sp::PrinterHandle handle = nullptr;
  ASSERT_EQ(sp::AddPrinter(info, &handle), 0u);
  sp::ClosePrinter(handle);
}

void ServiceRoot::DeleteVirtualPrinter(const std::string& name) {
  const std::wstring wide = platform::FromUtf8(name);
  sp::PrinterHandle handle = nullptr;
  sp::PrinterDefaults defaults;
  defaults.desired_access = sp::PRINTER_ALL_ACCESS;
  ASSERT_EQ(sp::OpenPrinter(wide, &handle, defaults), 0u);
  ASSERT_EQ(sp::DeletePrinter(handle), 0u);
  sp::ClosePrinter(handle);
  // The despooler lets go of the port once it has finished its last job.
  win::DWORD error = 0;
  // DeletePort is retried while it answers ERROR_BUSY, for up to 10 s; the lambda keeps the last
  // answer, so a timeout leaves ERROR_BUSY and fails the assertion that follows.
  WaitFor([&] { return (error = sp::DeletePort(kPrefix + wide)) != win::ERROR_BUSY; }, 10s);
  ASSERT_EQ(error, 0u);
}

void ServiceRoot::WriteConfig(const std::vector<PortConfig>& ports, const std::string& after) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><Ports>";
  // The Before and After lists take uids 1 and 2, and ports count up from 10, so two ports get
  // uids 10 and 11 and never clash with the fixed lists.
  xml += "<Before>" + ActionList("Before", 1, "") + "</Before>";
  xml += "<After>" + ActionList("After", 2, after) + "</After>";
  int uid = 10;
  for (const auto& port : ports) {
    xml += "<Port><DriverName></DriverName>" + ActionList(port.name, uid++, port.actions) + "</Port>";
  }
  xml += "</Ports></Settings>\n";
  WriteFileBytes(platform::ToUtf8(GetConfigFilePath()), xml);
}

void ServiceRoot::StartService(const std::vector<std::string>& wrapper) {
  // The log's current size is the offset WaitForLog searches from, so a start line left by an
  // earlier run in the same root does not count as this start.
  log_start_ = LogText().size();
  std::vector<std::string> args = wrapper;
  args.push_back(programs_ + "/kt3service");
  args.push_back("/Foreground");
  pid_ = Spawn(args, root_.File("service.out"));
  ASSERT_GT(pid_, 0);
  ASSERT_TRUE(WaitForLog("Starting Kestrune service.")) << LogText();
}

int ServiceRoot::StopService() {
  // Without a running service, this returns -1 and sends no signal.
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int code = Wait(pid_);
  pid_ = -1;
  return code;
}

void ServiceRoot::KillService() {
  kill(pid_, SIGKILL);
  Wait(pid_);
  pid_ = -1;
}

bool ServiceRoot::Print(const std::string& printer, const std::string& file,
                        const std::string& document) {
  pid_t pid = Spawn({programs_ + "/ktprint", "print", "--document", document, printer, file},
                    root_.File("ktprint.out"));
  // True only when the client was spawned and exited with 0; a timeout (-1) or a signal (128 and
  // up) counts as failure.
  return pid > 0 && Wait(pid) == 0;
}

void ServiceRoot::QueuePrintingJob(const std::string& printer, const std::string& document,
                                   const std::string& bytes) {
  // Polls for up to 20 s until the spooler's pipe accepts a connection; the connection is dropped
  // as soon as the lambda returns.
  ASSERT_TRUE(WaitFor([] {
    std::unique_ptr<platform::PipeConnection> spooler;
    return platform::PipeConnect(sp::kSpoolerPipeName, {}, &spooler) == 0;
  }, 20s));
  sp::PrinterHandle handle = nullptr;
  sp::PrinterDefaults defaults;
  defaults.desired_access = sp::PRINTER_ALL_ACCESS;
  ASSERT_EQ(sp::OpenPrinter(platform::FromUtf8(printer), &handle, defaults), 0u);
  // The pause happens before the job is written, so the despooler never picks this job up on its
  // own.
  ASSERT_EQ(sp::SetPrinterCommand(handle, sp::PRINTER_CONTROL_PAUSE), 0u);
  sp::DocInfo1 doc;
  doc.document_name = platform::FromUtf8(document);
  win::DWORD job_id = 0;
  ASSERT_EQ(sp::StartDocPrinter(handle, doc, &job_id), 0u);
  ASSERT_EQ(sp::WritePrinter(handle, bytes.data(), bytes.size(), nullptr), 0u);
  ASSERT_EQ(sp::EndDocPrinter(handle), 0u);
  sp::ClosePrinter(handle);
  // The OR sets the single status bit that the header comment calls printing and keeps the other
  // bits already stored for the job.
  sp::Statement printing(sp::Db(), "UPDATE jobs SET status = status | 16 WHERE id = ?1");
  printing.Bind(1, static_cast<std::int64_t>(job_id));
  ASSERT_TRUE(printing.Run());
}

std::pair<int, std::string> ServiceRoot::RunProgram(const std::vector<std::string>& args) {
  const std::string output = root_.File("program.out");
  // Spawn appends, so the old output is removed first and the returned text covers this run only.
  std::filesystem::remove(output);
  std::vector<std::string> argv = {programs_ + "/kt3service"};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = Spawn(argv, output);
  int code = pid > 0 ? Wait(pid) : -1;
  return {code, ReadFileBytes(output)};
}

pid_t ServiceRoot::SpoolerPid() const {
  // atoi of the lock file's text; an empty or non-numeric read gives 0.
  return static_cast<pid_t>(std::atoi(ReadFileBytes(root_.File("run/spooler.lock")).c_str()));
}

std::vector<sp::JobInfo2> ServiceRoot::Jobs(const std::string& printer) const {
  std::vector<sp::JobInfo2> jobs;
  sp::PrinterHandle handle = nullptr;
  // A printer that cannot be opened yields an empty list, the same result as a printer without
  // jobs.
  if (sp::OpenPrinter(platform::FromUtf8(printer), &handle) != 0) return jobs;
  (void)sp::EnumJobs(handle, 0, 0xFFFFFFFFu, &jobs);
  sp::ClosePrinter(handle);
  return jobs;
}

std::string ServiceRoot::LogText() const { return ReadFileBytes(root_.File("ktlog.txt")); }

bool ServiceRoot::WaitForLog(const std::string& text, std::chrono::milliseconds limit) const {
  // The search starts at the offset taken by StartService, so only text logged after the last
  // start can match.
  return WaitFor([&] { return LogText().find(text, log_start_) != std::string::npos; }, limit);
}

bool ServiceRoot::WaitForLogCount(const std::string& text, std::size_t count,
                                  std::chrono::milliseconds limit) const {
  return WaitFor([&] { return CountOf(LogText(), text) >= count; }, limit);
}

bool ServiceRoot::WaitForFile(const std::string& path, std::size_t size,
                              std::chrono::milliseconds limit) const {
  return WaitFor([&] {
    std::error_code ec;
    // On an error such as a missing file, ec is set and the result is false, so the wait goes on
    // until the file exists with exactly this size.
    return std::filesystem::file_size(path, ec) == size && !ec;
  }, limit);
}

std::vector<std::string> ServiceRoot::List(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code overload, a missing or unreadable folder gives an end iterator, so the
  // result is an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  // The seed is scrambled into the starting state, and each byte then advances a linear
  // congruential step and keeps the top 8 of 32 bits; a size of 0 returns an empty string.
  unsigned x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<char>(x >> 24);
  }
  return bytes;
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  // Searching again from one past the last hit counts overlapping matches, so "aa" in "aaa" counts
  // 2; an empty part matches at every position, which gives the text's size plus one.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++found;
  }
  return found;
}

}  // namespace kttest
