// The print service end to end: the spooler, kt3service and a virtual
// printer whose action list holds one Write File action (its last action, so
// the spool file is moved into place).
//
//   service_bench [SIZE_MIB] [JOBS]   (defaults 1024 and 400)
//
// 1. One job of SIZE_MIB printed with ktprint until its output file is
//    complete, against cp of the same file.
// 2. JOBS jobs of 4 KiB from 4 concurrent clients through one printer.
// 3. The median time from print to output file of a single small job on an
//    idle service (51 jobs, one after the other).
// Everything runs in a fresh state root under TMPDIR (or /tmp), removed
// afterwards.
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
#include "platform/root.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"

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
  sp::AddPortEx(kPrefix + name, sp::kLocalPortMonitor);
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

// One document printed through the spooler as an application prints it.
bool PrintBytes(const std::wstring& printer, const std::wstring& document, const std::string& data) {
  sp::PrinterHandle handle = nullptr;
  if (sp::OpenPrinter(printer, &handle) != 0) return false;
  sp::DocInfo1 doc;
  doc.document_name = document;
  win::DWORD job = 0, written = 0;
  bool ok = sp::StartDocPrinter(handle, doc, &job) == 0 &&
            sp::WritePrinter(handle, data.data(), data.size(), &written) == 0 &&
            sp::EndDocPrinter(handle) == 0;
  sp::ClosePrinter(handle);
  return ok;
}

void WriteConfig(const std::string& out) {
  std::ofstream config(platform::RootFile("config.xml"), std::ios::trunc);
  config << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><Ports><Port><DriverName>"
            "</DriverName><ActionList><Label>Bench</Label><EnableLoadBalancing>false"
            "</EnableLoadBalancing><UID>{00000000-0000-0000-0000-000000000042}</UID><Actions>"
            "<WriteFileOut><Path>"
         << out << "/?DN?</Path><Append>false</Append></WriteFileOut></Actions></ActionList>"
                   "</Port></Ports></Settings>\n";
}

}  // namespace

int main(int argc, char** argv) {
  long mib = argc > 1 ? std::atol(argv[1]) : 1024;
  int jobs = argc > 2 ? std::atoi(argv[2]) : 400;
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
  AddPrinter(L"Bench");
  WriteConfig(out);
  pid_t service = Spawn({bin + "/kt3service", "/Foreground"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // 1. A large job against cp.
  const std::string input = root + "/large.bin";
  bench::WriteRandomFile(input, mib);
  WarmCache(input);
  // Each measurement starts with nothing left to write back, so neither
  // pays for the other's dirty pages.
  sync();
  auto start = Clock::now();
  Run({"/bin/cp", input, root + "/copy.bin"});
  double cp_seconds = Since(start);
  std::filesystem::remove(root + "/copy.bin");
  sync();
  start = Clock::now();
  if (Run({bin + "/ktprint", "print", "--document", "large", "Bench", input}) != 0) return 1;
  double client_seconds = Since(start);
  WaitForSize(out + "/large", SizeOf(input));
  double job_seconds = Since(start);
  std::filesystem::remove(input);
  std::filesystem::remove(out + "/large");
  std::printf("%ld MiB job to Write File: %.2f s (the spooler client until it returned: %.2f s);"
              " cp: %.2f s; ratio %.2f\n",
              mib, job_seconds, client_seconds, cp_seconds, job_seconds / cp_seconds);

  // 2. Small jobs from four clients at once.
  const std::string small(4096, 'k');
  constexpr int kClients = 4;
  start = Clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = c; i < jobs; i += kClients) PrintBytes(L"Bench", L"s" + std::to_wstring(i), small);
    });
  }
  for (auto& t : clients) t.join();
  for (int i = 0; i < jobs; ++i) WaitForSize(out + "/s" + std::to_string(i), small.size());
  double burst = Since(start);
  std::printf("%d jobs of 4 KiB from %d clients: %.2f s, %.0f jobs/s\n", jobs, kClients, burst,
              jobs / burst);

  // 3. Print-to-output latency of one small job at a time.
  std::vector<double> latencies;
  for (int i = 0; i < 51; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string name = "l";  // appended, not "l" + ...: g++ 12 warns falsely at -O3
    name += std::to_string(i);
    start = Clock::now();
    PrintBytes(L"Bench", platform::FromUtf8(name), small);
    WaitForSize(out + "/" + name, small.size());
    latencies.push_back(Since(start) * 1000);
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf("print to output file, one small job: median %.1f ms (min %.1f, max %.1f)\n",
              latencies[latencies.size() / 2], latencies.front(), latencies.back());

  kill(service, SIGTERM);
  waitpid(service, nullptr, 0);
  std::filesystem::remove_all(root);
  return 0;
}
