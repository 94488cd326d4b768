// The print service end to end: the spooler, kt3service and four virtual
// printers whose action lists hold one Write File action (their last action,
// so the spool file is moved into place). Every job is printed with ktprint,
// as a user prints. Each figure comes with what it is measured against in
// the same run, so that a busy or slow machine shows in both.
//
//   service_bench [RUNS] [--small|--large|--burst|--outputs]   (default 5;
//       each figure is the median of RUNS; --small leaves out the large jobs,
//       --large runs only them, --burst only the two measurements of one
//       busy printer, --outputs only 7, which needs root to make an account)
//
// 1. A 256 MiB and a 1 GiB job until the output file is complete, against cp
//    of the same file to the same folder, and against that cp followed by an
//    fdatasync of the copy: a job's data is flushed before the service
//    confirms it, cp flushes nothing.
// 2. One 4 KiB job at a time: ktprint's start to the output file complete,
//    against a new 4 KiB file written and fdatasync'ed in the same folder
//    (one commit to the disk; a job needs several in a row), and against a
//    ktprint that only lists the printer's jobs (starting a program and
//    reaching the spooler; a job starts several programs).
// 3. 200 jobs of 4 KiB from 16 concurrent submitters over 4 printers, the
//    first submission to the last output, against the rate at which the
//    submitters submitted them (their last ktprint's end).
// 4. Delivery during a burst: 16 submitters print 200 jobs to one printer;
//    the jobs delivered while they submit, per second, against the rate at
//    which they submit and against the printer's solo rate (a queue of 200
//    jobs released at once).
// 5. 200 jobs to one printer from 4 and from 16 submitters, as in 3.
// 6. One 4 KiB job to another printer while a queue of 500 jobs drains:
//    ktprint's start to its end, and to the output file complete, against
//    one such job on an idle service (2).
// 7. One 4 KiB job of an ordinary account (made with useradd) at a time,
//    ktprint's start to the output file complete: written into the
//    account's own folder in a sticky drop folder (its steps taken as the
//    account), against the same job written into a root-only archive folder
//    (root's steps alone), the two taking turns.
// Everything runs in a fresh state root under TMPDIR (or /tmp), removed
// afterwards.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "benchmarks/bench_support.h"
#include "ktjob/ijob.h"
#include "platform/com/activation.h"
#include "platform/file.h"
#include "platform/root.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"
#include "tests/support/local_account.h"

extern char** environ;

namespace {

namespace sp = platform::spooler;
using Clock = std::chrono::steady_clock;

const std::wstring kPrefix = L"\\\\.\\pipe\\com.kestrune.port\\";

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int Run(const std::vector<std::string>& args) {
  pid_t pid = Spawn(args);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uintmax_t SizeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
}

void WaitForSize(const std::string& path, std::uintmax_t size) {
  while (SizeOf(path) != size) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Reads the file once, so that cp and the job both find it in the page cache.
void WarmCache(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  while (file.read(block.data(), static_cast<std::streamsize>(block.size()))) {
  }
}

void AddPrinter(const std::wstring& name) {
  (void)sp::AddPortEx(kPrefix + name, sp::kLocalPortMonitor);
  sp::PrinterInfo2 info;
  info.printer_name = name;
  info.port_name = kPrefix + name;
  info.driver_name = L"Generic Raw Passthrough";
  info.print_processor = sp::kPrintProcessor;
  info.attributes = sp::PRINTER_ATTRIBUTE_QUEUED | sp::PRINTER_ATTRIBUTE_RAW_ONLY;
  sp::PrinterHandle handle = nullptr;
  if (sp::AddPrinter(info, &handle) != 0) {
    std::fprintf(stderr, "cannot add the printer\n");
    std::exit(1);
  }
  sp::ClosePrinter(handle);
}

// Each printer's action list writes to the path given with it.
void WriteConfig(const std::vector<std::pair<std::string, std::string>>& printers_and_paths) {
  std::ofstream config(platform::RootFile("config.xml"), std::ios::trunc);
  config << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><Ports>";
  for (std::size_t i = 0; i < printers_and_paths.size(); ++i) {
    const auto& [printer, path] = printers_and_paths[i];
    config << "<Port><DriverName></DriverName><ActionList><Label>" << printer
           << "</Label><EnableLoadBalancing>false</EnableLoadBalancing><UID>{00000000-0000-0000-0000-00000000004"
           << i << "}</UID><Actions><WriteFileOut><Path>" << path
           << "</Path><Append>false</Append></WriteFileOut></Actions></ActionList></Port>";
  }
  config << "</Ports></Settings>\n";
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string Ktprint() {
  static const std::string path =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/ktprint";
  return path;
}

bool PrintFile(const std::string& printer, const std::string& document, const std::string& file) {
  return Run({Ktprint(), "print", "--document", document, printer, file}) == 0;
}

// Prints count jobs of the file from submitters concurrent clients, job i to
// printers[i % printers.size()] as document prefix + i.
void Submit(const std::vector<std::string>& printers, int count, int submitters,
            const std::string& prefix, const std::string& file) {
  std::vector<std::thread> clients;
  for (int c = 0; c < submitters; ++c) {
    clients.emplace_back([&, c] {
      for (int i = c; i < count; i += submitters) {
        if (!PrintFile(printers[i % printers.size()], prefix + std::to_string(i), file)) {
          std::fprintf(stderr, "ktprint failed\n");
          std::exit(1);
        }
      }
    });
  }
  for (auto& t : clients) t.join();
}

int CountOutputs(const std::string& out, const std::string& prefix, int count, std::uintmax_t size) {
  int present = 0;
  for (int i = 0; i < count; ++i) present += SizeOf(out + "/" + prefix + std::to_string(i)) == size;
  return present;
}

void WaitForOutputs(const std::string& out, const std::string& prefix, int count, std::uintmax_t size) {
  for (int i = 0; i < count; ++i) WaitForSize(out + "/" + prefix + std::to_string(i), size);
}

void RemoveOutputs(const std::string& out) {
  for (const auto& entry : std::filesystem::directory_iterator(out)) std::filesystem::remove(entry);
}

void SetPaused(const std::wstring& printer, bool paused) {
  sp::PrinterHandle handle = nullptr;
  sp::PrinterDefaults defaults;
  defaults.desired_access = sp::PRINTER_ALL_ACCESS;
  if (sp::OpenPrinter(printer, &handle, defaults) != 0) std::exit(1);
  (void)sp::SetPrinterCommand(handle,
                              paused ? sp::PRINTER_CONTROL_PAUSE : sp::PRINTER_CONTROL_RESUME);
  sp::ClosePrinter(handle);
}

// cp of input to copy, and the time until the copy is on the disk as well
// (fdatasync after cp): the seconds of each, from the same copy.
struct CopyTimes {
  double copied = 0, flushed = 0;
};

CopyTimes CopyAndFlush(const std::string& input, const std::string& copy) {
  const auto start = Clock::now();
  if (Run({"/bin/cp", input, copy}) != 0) std::exit(1);
  CopyTimes times;
  times.copied = Since(start);
  const platform::FileHandle file(open(copy.c_str(), O_WRONLY | O_CLOEXEC));
  if (!file.valid() || fdatasync(file.get()) != 0) std::exit(1);
  times.flushed = Since(start);
  return times;
}

// 1. A large job against cp and cp + fdatasync, RUNS times each: the medians.
void LargeJob(const std::string& root, const std::string& out, long mib, int runs) {
  const std::string input = root + "/large.bin";
  bench::WriteRandomFile(input, mib);
  WarmCache(input);
  std::vector<double> jobs, copies, flushed_copies;
  for (int r = 0; r < runs; ++r) {
    // Each measurement starts with nothing left to write back, so neither
    // pays for the other's dirty pages.
    sync();
    const CopyTimes copy = CopyAndFlush(input, out + "/copy.bin");
    copies.push_back(copy.copied);
    flushed_copies.push_back(copy.flushed);
    std::filesystem::remove(out + "/copy.bin");
    sync();
    const auto start = Clock::now();
    if (!PrintFile("B0", "large", input)) std::exit(1);
    WaitForSize(out + "/large", SizeOf(input));
    jobs.push_back(Since(start));
    std::filesystem::remove(out + "/large");
  }
  std::filesystem::remove(input);
  std::printf("large-%ld: %ld MiB job to Write File %.3f s; cp %.3f s; cp and fdatasync %.3f s\n", mib, mib,
              Median(jobs), Median(copies), Median(flushed_copies));
  std::fflush(stdout);
}

// One commit to the disk: a new 4 KiB file written and fdatasync'ed, in ms.
double CommitMs(const std::string& path) {
  const std::string data(4096, 'k');
  const auto start = Clock::now();
  {
    const platform::FileHandle file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file.valid() || !platform::WriteFile(file, data.data(), data.size()) || fdatasync(file.get()) != 0) {
      std::exit(1);
    }
  }
  const double ms = Since(start) * 1000;
  std::filesystem::remove(path);
  return ms;
}

// The run of a ktprint that prints nothing (it lists the printer's jobs): the
// part of a small job that is starting programs and reaching the spooler, in
// ms.
double KtprintMs() {
  const auto start = Clock::now();
  if (Run({Ktprint(), "jobs", "B0"}) != 0) std::exit(1);
  return Since(start) * 1000;
}

// 2. One small job at a time, from ktprint's start to the output, each after
// one commit of a 4 KiB file to the same folder and one ktprint that prints
// nothing.
void Latency(const std::string& out, const std::string& small, int runs) {
  std::vector<double> latencies, commits, listings;
  for (int i = 0; i < std::max(runs, 51); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    commits.push_back(CommitMs(out + "/commit.bin"));
    listings.push_back(KtprintMs());
    std::string name = "l";  // appended, not "l" + ...: g++ 12 warns falsely at -O3
    name += std::to_string(i);
    auto start = Clock::now();
    PrintFile("B0", name, small);
    WaitForSize(out + "/" + name, 4096);
    latencies.push_back(Since(start) * 1000);
  }
  std::printf("latency: one 4 KiB job, ktprint start to output file: median %.2f ms; 4 KiB file written and "
              "fdatasync'ed: median %.2f ms; ktprint listing the jobs: median %.2f ms\n",
              Median(latencies), Median(commits), Median(listings));
  std::fflush(stdout);
  RemoveOutputs(out);
}

// Small jobs from a number of submitters over the printers, RUNS runs: the
// median rates of jobs submitted (the first submission to the last ktprint's
// end) and delivered (to the last output), per second, after key.
void Rates(const char* key, const std::string& out, const std::string& small,
           const std::vector<std::string>& printers, int jobs, int submitters, int runs) {
  std::vector<double> submitted, delivered;
  for (int r = 0; r < runs; ++r) {
    auto start = Clock::now();
    Submit(printers, jobs, submitters, "t", small);
    submitted.push_back(jobs / Since(start));
    WaitForOutputs(out, "t", jobs, 4096);
    delivered.push_back(jobs / Since(start));
    RemoveOutputs(out);
  }
  std::printf("%s: %d jobs of 4 KiB from %d submitters over %zu printer(s): delivered %.0f jobs/s; submitted "
              "%.0f jobs/s\n",
              key, jobs, submitters, printers.size(), Median(delivered), Median(submitted));
  std::fflush(stdout);
}

// 4. Delivery while many submitters print to one printer, against the rate
// they submit at and the printer's solo rate: what a job printed at the start
// of a busy period waits for.
void Burst(const std::string& out, const std::string& small, int jobs, int submitters, int runs) {
  std::vector<double> solo_rates, burst_rates, submit_rates;
  for (int r = 0; r < runs; ++r) {
    SetPaused(L"B0", true);
    Submit({"B0"}, jobs, submitters, "q", small);
    auto start = Clock::now();
    SetPaused(L"B0", false);
    WaitForOutputs(out, "q", jobs, 4096);
    solo_rates.push_back(jobs / Since(start));
    start = Clock::now();
    Submit({"B0"}, jobs, submitters, "b", small);
    const double burst = Since(start);
    burst_rates.push_back(CountOutputs(out, "b", jobs, 4096) / burst);
    submit_rates.push_back(jobs / burst);
    WaitForOutputs(out, "b", jobs, 4096);
    RemoveOutputs(out);
  }
  std::printf("burst: %d jobs from %d submitters to one printer: delivered during the burst %.0f jobs/s; "
              "submitted %.0f jobs/s; solo %.0f jobs/s\n",
              jobs, submitters, Median(burst_rates), Median(submit_rates), Median(solo_rates));
  std::fflush(stdout);
}

// 6. One job while a long queue drains: the despooler's transactions go
// before clients' at the spooler's store, so this is what a print waits
// for while a printer is busy.
void Drain(const std::string& out, const std::string& small, int queued, int submitters, int runs) {
  std::vector<double> prints, outputs;
  for (int r = 0; r < runs; ++r) {
    SetPaused(L"B0", true);
    Submit({"B0"}, queued, submitters, "d", small);
    SetPaused(L"B0", false);
    WaitForSize(out + "/d0", 4096);
    const auto start = Clock::now();
    if (!PrintFile("B1", "new", small)) std::exit(1);
    prints.push_back(Since(start) * 1000);
    WaitForSize(out + "/new", 4096);
    outputs.push_back(Since(start) * 1000);
    WaitForOutputs(out, "d", queued, 4096);
    RemoveOutputs(out);
  }
  std::printf("drain: one 4 KiB job to another printer while %d jobs drain: ktprint median %.2f ms; "
              "output median %.2f ms\n",
              queued, Median(prints), Median(outputs));
  std::fflush(stdout);
}

// 7. One 4 KiB job of an ordinary account at a time to "Own" (into its own
// folder of a sticky drop) and to "Archive" (a root-only folder), taking
// turns: the medians of ktprint's start to the output, in ms.
void Outputs(const kttest::LocalAccount& account, const std::string& drop, const std::string& archive,
             const std::string& small, int runs) {
  std::vector<double> own, archived;
  const std::string mine = drop + "/" + account.name();
  for (int i = 0; i < std::max(runs, 51); ++i) {
    for (const bool to_own : {true, false}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::string name = "o";  // appended, not "o" + ...: g++ 12 warns falsely at -O3
      name += std::to_string(i);
      const auto start = Clock::now();
      int code = -1;
      const std::string printed = account.Run(
          {Ktprint(), "print", "--document", name, to_own ? "Own" : "Archive", small}, &code);
      if (code != 0) {
        std::fprintf(stderr, "ktprint failed as %s: %s\n", account.name().c_str(), printed.c_str());
        std::exit(1);
      }
      WaitForSize((to_own ? mine : archive) + "/" + name, 4096);
      (to_own ? own : archived).push_back(Since(start) * 1000);
    }
  }
  std::printf("outputs: one 4 KiB job of an ordinary account, ktprint start to output file: into its own "
              "folder median %.2f ms; into the archive median %.2f ms\n",
              Median(own), Median(archived));
  std::fflush(stdout);
}

// Stops the service and removes the state root.
int Finish(pid_t service, const std::string& root) {
  kill(service, SIGTERM);
  waitpid(service, nullptr, 0);
  std::filesystem::remove_all(root);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string root = bench::MakeRoot();
  if (root.empty()) return 1;
  const std::string bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  const std::string out = root + "/out";
  std::filesystem::create_directories(out);
  platform::InitializeRoot();
  {
    platform::com::Apartment apartment;
    if (platform::com::FAILED(platform::com::RegisterServer(JobServerPath()))) {
      std::fprintf(stderr, "cannot register %s\n", JobServerPath().c_str());
      return 1;
    }
  }
  const std::string only = argc > 2 ? argv[2] : "";
  const std::string small = root + "/small.bin";
  {
    std::ofstream file(small, std::ios::binary);
    file << std::string(4096, 'k');
  }
  if (only == "--outputs") {
    if (std::string why = kttest::AccountsSkipReason(); !why.empty()) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return 1;
    }
    // The account passes through the root to the sockets and reads the
    // input; its jobs write into a sticky drop folder, the archive is
    // root's alone.
    const kttest::LocalAccount account("ktbo");
    const std::string drop = root + "/drop", archive = root + "/archive";
    std::filesystem::create_directories(drop);
    std::filesystem::create_directories(archive);
    if (!account.made() || chmod(root.c_str(), 0711) != 0 || chmod(drop.c_str(), 01777) != 0 ||
        chmod(archive.c_str(), 0700) != 0 || chmod(small.c_str(), 0644) != 0) {
      std::fprintf(stderr, "cannot make the account and its folders\n");
      return 1;
    }
    AddPrinter(L"Own");
    AddPrinter(L"Archive");
    WriteConfig({{"Own", drop + "/?UN?/?DN?"}, {"Archive", archive + "/?DN?"}});
    const pid_t service = Spawn({bin + "/kt3service", "/Foreground"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Outputs(account, drop, archive, small, runs);
    return Finish(service, root);
  }

  const std::vector<std::string> printers = {"B0", "B1", "B2", "B3"};
  for (const auto& printer : printers) AddPrinter(platform::FromUtf8(printer));
  std::vector<std::pair<std::string, std::string>> outputs;
  for (const auto& printer : printers) outputs.emplace_back(printer, out + "/?DN?");
  WriteConfig(outputs);
  pid_t service = Spawn({bin + "/kt3service", "/Foreground"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // 1. Large jobs against cp and cp + fdatasync.
  const bool burst_only = only == "--burst";
  if (only != "--small" && !burst_only) {
    LargeJob(root, out, 256, runs);
    LargeJob(root, out, 1024, runs);
  }
  if (only == "--large") return Finish(service, root);

  // A first job loads everything once.
  PrintFile("B0", "warm", small);
  WaitForSize(out + "/warm", 4096);

  constexpr int kJobs = 200, kSubmitters = 16;
  if (!burst_only) {
    Latency(out, small, runs);
    // 3. Many small jobs from many submitters over all printers.
    Rates("throughput", out, small, printers, kJobs, kSubmitters, runs);
  }
  Burst(out, small, kJobs, kSubmitters, runs);
  // 5. All of them to one printer, from few and from many submitters.
  Rates("one-printer-4", out, small, {"B0"}, kJobs, 4, runs);
  Rates("one-printer-16", out, small, {"B0"}, kJobs, kSubmitters, runs);
  if (!burst_only) Drain(out, small, 500, kSubmitters, runs);
  return Finish(service, root);
}
