// Reprints a large spool file to a printer whose port is a file, as a
// Reprint action does after every job of a forwarding virtual printer, and
// compares the time with cp of the same file.
//
//   reprint_bench [MIB]   (default 1024)
//
// Only the reprint itself is timed: the destination printer is paused, so
// the despooler does not write the port file meanwhile. Neither the reprint
// nor cp flushes its copy; each starts with nothing left to write back, so
// that neither pays for the dirty pages of what came before. Runs in a fresh
// state root under TMPDIR (or /tmp), removed afterwards.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "benchmarks/bench_support.h"
#include "common/actions/reprint.h"
#include "common/jobaccess.h"
#include "ktjob/ijob.h"
#include "platform/com/activation.h"
#include "platform/root.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"

namespace sp = platform::spooler;

namespace {

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool MakeSpoolFile(const std::string& path, std::size_t mib) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
  for (std::size_t i = 0; i < mib; ++i) std::fwrite(block.data(), 1, block.size(), out);
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  const std::string root = bench::MakeRoot();
  if (root.empty()) return 1;
  platform::InitializeRoot();
  platform::com::Apartment apartment;
  if (win::FAILED(platform::com::RegisterServer(JobServerPath()))) return 1;

  const std::string port = root + "/port.out";
  (void)sp::AddPortEx(platform::FromUtf8(port), sp::kLocalPortMonitor);
  sp::PrinterInfo2 info;
  info.printer_name = L"Bench";
  info.port_name = platform::FromUtf8(port);
  info.driver_name = L"Generic Raw Passthrough";
  info.print_processor = sp::kPrintProcessor;
  info.attributes = sp::PRINTER_ATTRIBUTE_QUEUED | sp::PRINTER_ATTRIBUTE_RAW_ONLY;
  sp::PrinterHandle printer = nullptr;
  if (sp::AddPrinter(info, &printer) != 0) return 1;
  (void)sp::SetPrinterCommand(printer, sp::PRINTER_CONTROL_PAUSE);

  const std::string spool = root + "/job.prn";
  if (!MakeSpoolFile(spool, mib)) return 1;
  platform::com::ComPtr<Ijob> job;
  if (win::FAILED(platform::com::CreateObject(kJobProgId, IID_Ijob, job.PutVoid()))) return 1;
  SetJobText(job.Get(), &Ijob::put_PrintFilePath, platform::FromUtf8(spool));
  SetJobText(job.Get(), &Ijob::put_DocumentName, L"bench");
  SetJobLong(job.Get(), &Ijob::put_TotalPages, 1);

  RePrint reprint;
  reprint.SetPrinterName(L"Bench");
  sync();
  auto start = std::chrono::steady_clock::now();
  reprint.Run(job.Get(), false);
  const double reprint_s = Seconds(std::chrono::steady_clock::now() - start);

  sync();
  start = std::chrono::steady_clock::now();
  const std::string copy = "cp " + spool + " " + root + "/copy.prn";
  if (std::system(copy.c_str()) != 0) return 1;
  const double cp_s = Seconds(std::chrono::steady_clock::now() - start);

  std::printf("reprint %zu MiB: %.3f s (%.0f MiB/s); cp: %.3f s (%.0f MiB/s); ratio %.2f\n", mib, reprint_s,
              mib / reprint_s, cp_s, mib / cp_s, reprint_s / cp_s);
  (void)sp::SetPrinterCommand(printer, sp::PRINTER_CONTROL_PURGE);
  sp::ClosePrinter(printer);
  std::filesystem::remove_all(root);
  return 0;
}
