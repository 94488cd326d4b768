// The spooler's speed, each figure beside what it is measured against in
// the same run.
//
//   spooler_bench [SIZE_MIB]            (default 1024)
//       A SIZE_MIB file printed with ktprint --wait to a file port, against
//       cp of the same file.
//   spooler_bench --spooling [ROUNDS]   (default 3; needs root)
//       Documents spooled with ktprint to a paused printer, until ktprint
//       returns, each figure the median of ROUNDS (of five times as many for
//       the small document):
//       - a 64 MiB and a 1 GiB document of an ordinary account (a local
//         account made with useradd, which prints through ktspoold's
//         socket) beside root's (which spools in its own process) and cp
//         followed by fdatasync of the copy;
//       - a 4 KiB, a 64 MiB and a 1 GiB document of an account that holds
//         no jobs, beside those of an account that holds 10,000 paused jobs
//         (4 KiB each, in the queue of the printer it prints to): how the
//         check of an account's share of the disk grows with its queue.
//       The measurements take turns within each round, so a machine that
//       grows busier slows each alike; each is also written on standard
//       error as it is made.
//
// Everything happens in a fresh state root under TMPDIR (or /tmp), which is
// removed afterwards. Input files are written once and their pages are
// cached before anything is measured, and each measurement starts after a
// sync, so that none pays for the dirty pages of another.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchmarks/bench_support.h"
#include "platform/file.h"
#include "platform/root.h"
#include "platform/spooler/caller.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"
#include "tests/support/local_account.h"

extern char** environ;

namespace {

namespace sp = platform::spooler;
using Clock = std::chrono::steady_clock;

double Seconds(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  auto end = std::chrono::steady_clock::now();
  if (status != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(end - start).count();
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

std::string BinDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// A SIZE_MIB file printed to a file port with ktprint --wait, against cp.
int FilePort(long mib) {
  const std::string root = bench::MakeRoot();
  if (root.empty()) return 1;
  std::string ktprint = Quote(BinDir() + "/ktprint");
  std::string input = root + "/input.bin";
  std::string port = root + "/printed.bin";

  bench::WriteRandomFile(input, mib);
  Seconds("cat " + Quote(input) + " > /dev/null");
  Seconds(ktprint + " add-port " + Quote(port));
  Seconds(ktprint + " add-printer Bench " + Quote(port) + " 'Generic Raw Passthrough'");

  // Dirty pages of one run must not slow the next: each run starts after a
  // sync, and the best of three rounds counts for each.
  double cp = 1e9, print = 1e9;
  bool same = true;
  for (int round = 0; round < 3; ++round) {
    std::filesystem::remove(root + "/copied.bin");
    std::filesystem::remove(port);
    Seconds("sync");
    cp = std::min(cp, Seconds("cp " + Quote(input) + " " + Quote(root + "/copied.bin")));
    Seconds("sync");
    print = std::min(print, Seconds(ktprint + " print --wait Bench " + Quote(input) + " > /dev/null"));
    same = same && std::system(("cmp -s " + Quote(input) + " " + Quote(port)).c_str()) == 0;
  }

  std::printf("size %ld MiB: cp %.2f s, ktprint to file port %.2f s, ratio %.2f, output %s\n", mib,
              cp, print, print / cp, same ? "identical" : "DIFFERENT");
  std::filesystem::remove_all(root);
  return same ? 0 : 1;
}

// --- Spooling ---------------------------------------------------------------

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "spooler_bench: %s\n", what.c_str());
  std::exit(1);
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs ktprint as root; what it wrote on standard output, which goes
// through a file beside the root's.
std::string RootKtprint(const std::vector<std::string>& args) {
  const std::string output = platform::RootFile("ktprint.out");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string program = BinDir() + "/ktprint";
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  const bool ran = spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                   WEXITSTATUS(status) == 0;
  std::ifstream file(output);
  const std::string written{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (!ran) Fail("ktprint " + args.front() + " failed as root: " + written);
  return written;
}

sp::PrinterHandle OpenToAdminister(const std::wstring& printer) {
  sp::PrinterDefaults defaults;
  defaults.desired_access = sp::PRINTER_ALL_ACCESS;
  sp::PrinterHandle handle = nullptr;
  if (sp::OpenPrinter(printer, &handle, defaults) != 0) Fail("cannot open a printer");
  return handle;
}

void AddPausedPrinter(const std::wstring& name) {
  sp::PrinterInfo2 info;
  info.printer_name = name;
  info.port_name = L"nul";
  info.driver_name = L"Generic Raw Passthrough";
  info.print_processor = sp::kPrintProcessor;
  info.attributes = sp::PRINTER_ATTRIBUTE_QUEUED | sp::PRINTER_ATTRIBUTE_RAW_ONLY;
  sp::PrinterHandle handle = nullptr;
  if (sp::AddPrinter(info, &handle) != 0) Fail("cannot add a printer");
  if (sp::SetPrinterCommand(handle, sp::PRINTER_CONTROL_PAUSE) != 0) Fail("cannot pause a printer");
  sp::ClosePrinter(handle);
}

// Queues count paused jobs of the account, of 4 KiB each, to the printer.
void HoldJobs(const std::string& account, const std::wstring& printer, int count) {
  const sp::Caller caller{platform::FromUtf8(account), false};
  sp::ActingFor acting(caller);
  sp::PrinterHandle handle = nullptr;
  if (sp::OpenPrinter(printer, &handle) != 0) Fail("cannot open a printer");
  const std::string data(4096, 'h');
  for (int i = 0; i < count; ++i) {
    sp::DocInfo1 doc;
    doc.document_name = L"held";
    win::DWORD job = 0;
    if (sp::StartDocPrinter(handle, doc, &job) != 0 ||
        sp::SetJobCommand(handle, job, sp::JOB_CONTROL_PAUSE) != 0 ||
        sp::WritePrinter(handle, data.data(), data.size(), nullptr) != 0 ||
        sp::EndDocPrinter(handle) != 0) {
      Fail("cannot queue a held job");
    }
  }
  sp::ClosePrinter(handle);
}

void DeleteJob(const std::wstring& printer, const std::string& printed) {
  const win::DWORD job = static_cast<win::DWORD>(std::strtoul(printed.c_str(), nullptr, 10));
  sp::PrinterHandle handle = OpenToAdminister(printer);
  if (job == 0 || sp::SetJobCommand(handle, job, sp::JOB_CONTROL_DELETE) != 0) Fail("no job to delete");
  sp::ClosePrinter(handle);
}

// The seconds ktprint takes to spool the file to the printer, as the
// account (null: root); the job goes afterwards.
double Spool(const kttest::LocalAccount* account, const std::wstring& printer, const std::string& file) {
  sync();
  const std::vector<std::string> args{"print", platform::ToUtf8(printer), file};
  const auto start = Clock::now();
  std::string printed;
  if (account == nullptr) {
    printed = RootKtprint(args);
  } else {
    std::vector<std::string> command{"ktprint"};
    command.insert(command.end(), args.begin(), args.end());
    int code = -1;
    printed = account->Run(command, &code);
    if (code != 0) Fail("ktprint print failed as " + account->name() + ": " + printed);
  }
  const double seconds = Since(start);
  DeleteJob(printer, printed);
  return seconds;
}

// cp of the file, then fdatasync of the copy: the seconds of both.
double CopyAndFlush(const std::string& input, const std::string& copy) {
  sync();
  const auto start = Clock::now();
  if (std::system(("cp " + Quote(input) + " " + Quote(copy)).c_str()) != 0) Fail("cp failed");
  const platform::FileHandle file(open(copy.c_str(), O_WRONLY | O_CLOEXEC));
  if (!file.valid() || fdatasync(file.get()) != 0) Fail("fdatasync failed");
  const double seconds = Since(start);
  std::filesystem::remove(copy);
  return seconds;
}

struct Document {
  const char* key;
  const char* label;
  std::uint64_t bytes;
  std::string path = {};
  std::vector<double> copied = {}, by_root = {}, by_account = {}, by_holder = {};
};

std::string Figure(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ms", seconds * 1000);
  return text;
}

int Spooling(int rounds) {
  if (std::string why = kttest::AccountsSkipReason(); !why.empty()) Fail(why);
  const std::string root = bench::MakeRoot();
  if (root.empty()) Fail("no state root");
  // The accounts pass through to the spooler's socket and read the inputs.
  if (chmod(root.c_str(), 0711) != 0) Fail("cannot open the root to others");
  kttest::LocalAccount empty("ktbe"), holder("ktbh");
  if (!empty.made() || !holder.made()) Fail("useradd could not make the accounts");

  AddPausedPrinter(L"Empty");
  AddPausedPrinter(L"Held");
  constexpr int kHeldJobs = 10000;
  const auto holding = Clock::now();
  HoldJobs(holder.name(), L"Held", kHeldJobs);
  std::fprintf(stderr, "queued %d held jobs in %.1f s\n", kHeldJobs, Since(holding));
  if (!sp::StartSpooler()) Fail("ktspoold did not start");

  std::vector<Document> documents = {{"4k", "4 KiB", 4096},
                                     {"64", "64 MiB", std::uint64_t{64} << 20},
                                     {"1024", "1 GiB", std::uint64_t{1} << 30}};
  for (Document& d : documents) {
    d.path = root + "/" + d.key + ".bin";
    if (d.bytes < (1u << 20)) {
      std::ofstream(d.path, std::ios::binary) << std::string(d.bytes, 'd');
    } else {
      bench::WriteRandomFile(d.path, static_cast<long>(d.bytes >> 20));
    }
    if (chmod(d.path.c_str(), 0644) != 0) Fail("cannot share an input");
    std::system(("cat " + Quote(d.path) + " > /dev/null").c_str());
  }
  for (int round = 0; round < rounds; ++round) {
    for (Document& d : documents) {
      const bool small = d.bytes < (1u << 20);
      for (int i = 0; i < (small ? 5 : 1); ++i) {
        if (!small) d.copied.push_back(CopyAndFlush(d.path, root + "/copy.bin"));
        d.by_root.push_back(Spool(nullptr, L"Empty", d.path));
        d.by_account.push_back(Spool(&empty, L"Empty", d.path));
        d.by_holder.push_back(Spool(&holder, L"Held", d.path));
        std::fprintf(stderr, "%s: root %s, account %s, holder %s\n", d.label,
                     Figure(d.by_root.back()).c_str(), Figure(d.by_account.back()).c_str(),
                     Figure(d.by_holder.back()).c_str());
      }
    }
  }
  for (const Document& d : documents) {
    if (d.copied.empty()) continue;
    const double account = Median(d.by_account), by_root = Median(d.by_root);
    std::printf("transfer-%s: %s spooled by an ordinary account %s; by root %s; ratio %.2f; "
                "cp and fdatasync %s\n",
                d.key, d.label, Figure(account).c_str(), Figure(by_root).c_str(), account / by_root,
                Figure(Median(d.copied)).c_str());
  }
  for (const Document& d : documents) {
    const double none = Median(d.by_account), held = Median(d.by_holder);
    std::printf("queue-%s: %s spooled by an account holding no jobs %s; holding %d paused jobs %s; "
                "ratio %.2f\n",
                d.key, d.label, Figure(none).c_str(), kHeldJobs, Figure(held).c_str(), held / none);
  }
  std::fflush(stdout);
  std::filesystem::remove_all(root);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--spooling") {
    return Spooling(argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
  }
  return FilePort(argc > 1 ? std::atol(argv[1]) : 1024);
}
