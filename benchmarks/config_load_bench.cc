// Loads a configuration of 100 ports with 10 actions each, as the service
// does before every job and every wait, and reports the time per load.
//
//   config_load_bench [LOADS]   (default 500)
//
// Runs in a fresh state root under TMPDIR (or /tmp), removed afterwards.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/bench_support.h"
#include "common/actions/actionlist.h"
#include "common/actions/failover.h"
#include "common/actions/loadbalancing.h"
#include "common/actions/throwexception.h"
#include "common/actions/writefileout.h"
#include "common/settings.h"
#include "platform/root.h"
#include "platform/text.h"

namespace {

std::shared_ptr<WriteFileOut> Write(int port, int index) {
  auto write = std::make_shared<WriteFileOut>();
  write->SetPath(L"/srv/archive/printer" + std::to_wstring(port) + L"/?YE?/?MO?/?SN?-" +
                 std::to_wstring(index) + L"-?DY?.prn");
  return write;
}

// Ten actions: six Write File, a Failover and a Load Balancing with one
// child each, an Exception, and a group holding one more Write File.
void FillPort(Port& port, int number) {
  port.actions().SetName(L"Printer " + std::to_wstring(number));
  Actions& actions = port.actions().children();
  for (int i = 0; i < 6; ++i) actions.Add(Write(number, i));
  auto failover = std::make_shared<FailOver>();
  failover->SetLabel(L"Archive");
  failover->children().Add(Write(number, 6));
  actions.Add(failover);
  auto balancing = std::make_shared<LoadBalancing>();
  balancing->children().Add(Write(number, 7));
  actions.Add(balancing);
  actions.Add(std::make_shared<ThrowException>());
  auto group = std::make_shared<ActionList>();
  group->SetName(L"Group");
  group->children().Add(Write(number, 8));
  actions.Add(group);
}

}  // namespace

int main(int argc, char** argv) {
  const int loads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  const std::string root = bench::MakeRoot();
  if (root.empty()) return 1;
  platform::InitializeRoot();

  const std::wstring path = platform::FromUtf8(root + "/bench.xml");
  {
    Settings settings;
    for (int i = 0; i < 100; ++i) {
      settings.ports().ports().push_back(std::make_shared<Port>());
      FillPort(*settings.ports().ports().back(), i);
    }
    settings.Save(path);
  }
  const auto bytes = std::filesystem::file_size(root + "/bench.xml");

  std::vector<double> times;
  times.reserve(loads);
  for (int i = 0; i < loads; ++i) {
    const auto start = std::chrono::steady_clock::now();
    Settings settings;
    settings.Load(path);
    const auto end = std::chrono::steady_clock::now();
    if (settings.ports().ports().size() != 100) return 1;
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  double total = 0;
  for (const double t : times) total += t;
  std::printf("configuration: 100 ports x 10 actions, %ju bytes\n", static_cast<std::uintmax_t>(bytes));
  std::printf("load: median %.3f ms, mean %.3f ms, p95 %.3f ms over %d loads\n",
              times[times.size() / 2], total / loads, times[times.size() * 95 / 100], loads);
  std::filesystem::remove_all(root);
  return 0;
}
