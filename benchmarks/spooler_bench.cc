// Prints a large file through the spooler client to a file port and compares
// the time with cp of the same file.
//
//   spooler_bench [SIZE_MIB]   (default 1024)
//
// Everything happens in a fresh state root under TMPDIR (or /tmp), which is
// removed afterwards. The file is written once and its pages are cached
// before either copy runs, so both start from the same place.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "benchmarks/bench_support.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  long mib = argc > 1 ? std::atol(argv[1]) : 1024;
  const std::string root = bench::MakeRoot();
  if (root.empty()) return 1;
  std::string bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  std::string ktprint = Quote(bin + "/ktprint");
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
