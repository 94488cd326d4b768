// The script engine's speed where jobs meet it:
//   1. a loop of 10,000,000 additions to a variable (goal: under 1.5 s);
//   2. a Conditional's expression parsed and evaluated against a job
//      (goal: under 50 us), once in a bare engine and once through the
//      script host as the Conditional action does it (engine created by
//      ProgID, job as "JobInfo", result converted).
//
//   vbscript_bench [EVALUATIONS]   (default 20000)
//
// Runs in a fresh state root under TMPDIR (or /tmp), removed afterwards.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "benchmarks/bench_support.h"
#include "common/scriptsite.h"
#include "ktjob/ijob.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/root.h"
#include "platform/text.h"
#include "platform/vbscript/activescript.h"
#include "platform/vbscript/engine.h"

namespace com = platform::com;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

constexpr const wchar_t* kCondition = L"TotalPages > 1 And UCase(PrinterName) = \"HP\"";

}  // namespace

int main(int argc, char** argv) {
  const int evaluations = argc > 1 ? std::atoi(argv[1]) : 20000;
  const std::string root = bench::MakeRoot();
  if (root.empty()) return 1;
  platform::InitializeRoot();

  {
    vbs::Engine engine;
    engine.AddCode(L"Dim x, i\nx = 0\nFor i = 1 To 10000000\n  x = x + i\nNext");
    const Clock::time_point start = Clock::now();
    engine.Start();
    std::printf("loop of 10,000,000 additions: %.3f s (x = %s)\n", Seconds(start),
                platform::ToUtf8(engine.Evaluate(L"x").ToString()).c_str());
  }

  {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < evaluations; ++i) {
      vbs::Engine engine;
      engine.Evaluate(L"2 > 1 And UCase(\"hp\") = \"HP\"");
    }
    std::printf("expression parsed and evaluated, bare engine: %.2f us\n",
                Seconds(start) * 1e6 / evaluations);
  }

  {
    com::Apartment apartment;
    if (com::RegisterServer(JobServerPath()) != com::S_OK ||
        com::RegisterServer(com::VBScriptServerPath()) != com::S_OK) {
      std::fprintf(stderr, "cannot register the job object and the engine\n");
      return 1;
    }
    com::ComPtr<Ijob> job;
    if (com::CreateObject(kJobProgId, IID_Ijob, job.PutVoid()) != com::S_OK) return 1;
    job->put_TotalPages(3);
    com::BSTR printer = com::AllocBstr(L"hp");
    job->put_PrinterName(printer);
    com::SysFreeString(printer);
    const Clock::time_point start = Clock::now();
    int trues = 0;
    for (int i = 0; i < evaluations; ++i) {
      const com::ComPtr<ScriptSite> site(ScriptSite::Create());
      com::Variant result;
      site->Run(kCondition, L"VBScript", job.Get(), &result, false);
      com::Variant truth;
      if (com::VariantChangeType(&truth, &result, 0, com::VT_BOOL) == com::S_OK && truth.boolVal) ++trues;
    }
    std::printf("Conditional expression through the script host: %.2f us (%d true)\n",
                Seconds(start) * 1e6 / evaluations, trues);
  }

  std::filesystem::remove_all(root);
  return 0;
}
