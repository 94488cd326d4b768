// One account's jobs take no more of the spooling disk than they leave to
// everybody else, tried with real accounts on a small file system.
//
// An ordinary account holds its jobs and spools until it is refused: by
// printing itself (its jobs paused, as an owner may), through a virtual
// printer whose actions reprint its jobs, paused, to another printer (the
// print service spools those as root, for the account), or through a
// virtual printer whose Accumulate action holds its jobs' data for an hour
// (the print service holds it, for the account). Another account and root
// then still print, and the log names the account that was refused and
// says its own jobs hold its share.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/spooler/holdings.h"
#include "platform/spooler/service_holdings.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"
#include "tests/service/service_harness.h"
#include "tests/spooler/spooler_helpers.h"
#include "tests/support/local_account.h"
#include "tests/support/wait.h"

namespace kttest {
namespace {

using namespace std::chrono_literals;

// The hoarder's jobs: large ones until refused, then small ones until
// refused again, so that it leaves as little room as it can.
constexpr std::size_t kHoardingJobs[] = {4u << 20, 256u << 10};
// Enough for many such jobs if one account could take it all.
constexpr const char* kDisk = "128m";

struct Hoarding {
  const char* name;
  // The hoarder prints to this printer: "Out" itself, "Fwd", whose action
  // reprints each job to "Out", paused, or "Acc", whose action accumulates
  // the jobs.
  const char* printer;
};

// Holds every job it is given for an hour.
constexpr const char* kAccumulateUid = "{00000000-0000-0000-0000-00000000D15C}";
std::string HoldForAnHour(const std::string& then) {
  return std::string("<Accumulate><UID>") + kAccumulateUid + "</UID>"
         "<FileSizeTriggerEnabled>false</FileSizeTriggerEnabled>"
         "<SearchTriggerEnabled>false</SearchTriggerEnabled>"
         "<TimeoutTriggerEnabled>true</TimeoutTriggerEnabled><TimeoutSeconds>3600</TimeoutSeconds>"
         "<FileSize>1</FileSize><FileSizeUnit>0</FileSizeUnit><SearchTriggerText></SearchTriggerText>"
         "<SearchType>0</SearchType><Actions>" + then + "</Actions></Accumulate>";
}

std::uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void PrintTo(const Hoarding& hoarding, std::ostream* out) { *out << hoarding.name; }

// Two accounts, root and the print service on a small disk.
class AccountsOnASmallDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = AccountsSkipReason(); !why.empty()) GTEST_SKIP() << why;
    if (!env_.root().on_small_disk()) GTEST_SKIP() << "a small file system cannot be mounted here";
    hoarder_ = std::make_unique<LocalAccount>("kth");
    other_ = std::make_unique<LocalAccount>("kto");
    if (!hoarder_->made() || !other_->made()) GTEST_SKIP() << "useradd could not create accounts";
    // A machine's root lets every account pass through to the socket; the
    // inputs are readable by all, on the ordinary disk.
    ASSERT_EQ(chmod(env_.root().Path().c_str(), 02771), 0);
    ASSERT_EQ(chmod(outside_.Path().c_str(), 0755), 0);
    int code = -1;
    const std::string out = other_->Run({"ktprint"}, &code);
    if (code != 2) GTEST_SKIP() << "the accounts cannot run the build's programs: " << out;
    outputs_ = outside_.File("out");
  }

  // Virtual printers with these actions, and the service serving them.
  void Start(const std::vector<PortConfig>& printers) {
    for (const PortConfig& printer : printers) env_.AddVirtualPrinter(printer.name);
    env_.WriteConfig(printers);
    env_.StartService();
    // The accounts print through ktspoold, which the service starts.
    ASSERT_TRUE(SpoolerServes(20s)) << "ktspoold never served its socket";
  }

  // A readable input of the size, outside the small disk.
  std::string Input(const std::string& name, std::size_t size, unsigned seed) {
    const std::string path = outside_.File(name);
    WriteFileBytes(path, Pattern(size, seed));
    EXPECT_EQ(chmod(path.c_str(), 0644), 0);
    return path;
  }

  // ktprint as the account; its exit code and output.
  std::pair<int, std::string> PrintAs(const LocalAccount& account, const std::string& printer,
                                      const std::string& document, const std::string& input) {
    int code = -1;
    std::string out = account.Run({"/usr/bin/timeout", "60", BinDir() + "/ktprint", "print",
                                   "--document", document, printer, input},
                                  &code);
    return {code, out};
  }

  static bool Refused(const std::pair<int, std::string>& printed) {
    return printed.first == 1 && printed.second.find("error 112: ") != std::string::npos;
  }

  void SetPrinter(const std::string& printer, win::DWORD command) {
    sp::PrinterDefaults defaults;
    defaults.desired_access = sp::PRINTER_ALL_ACCESS;
    sp::PrinterHandle handle = nullptr;
    ASSERT_EQ(sp::OpenPrinter(platform::FromUtf8(printer), &handle, defaults), 0u);
    EXPECT_EQ(sp::SetPrinterCommand(handle, command), 0u);
    sp::ClosePrinter(handle);
  }

  // Declared before the service's root, whose KESTRUNE_ROOT it leaves in
  // place: a plain folder on the ordinary disk.
  TempRoot outside_;
  ServiceRoot env_{BinDir(), ServiceRoot::Configuration::kEmpty, kDisk};
  std::unique_ptr<LocalAccount> hoarder_;
  std::unique_ptr<LocalAccount> other_;
  std::string outputs_;
};

class DiskShareTest : public AccountsOnASmallDisk, public ::testing::WithParamInterface<Hoarding> {
 protected:
  void SetUp() override {
    AccountsOnASmallDisk::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Start({{"Out", WriteFileAction(outputs_ + "/?DN?")},
           {"Fwd", "<RePrint><PrinterName>Out</PrinterName>"
                   "<SpoolPausedJob>true</SpoolPausedJob></RePrint>"},
           {"Acc", HoldForAnHour(WriteFileAction(outputs_ + "/joined"))}});
  }

  std::string HeldFile() const { return env_.SpoolFolder() + "/" + kAccumulateUid; }

  // The hoarder prints the input to "Out" while the printer is paused,
  // pausing each of its jobs, until a print is refused; then the printer
  // goes on.
  void HoardDirectly(const std::string& input) {
    SetPrinter("Out", sp::PRINTER_CONTROL_PAUSE);
    for (int i = 0; i < 256; ++i) {
      const auto printed = PrintAs(*hoarder_, "Out", "hoard" + std::to_string(++hoarded_), input);
      if (Refused(printed)) break;
      EXPECT_EQ(printed.first, 0) << printed.second;
      const std::vector<sp::JobInfo2> jobs = env_.Jobs("Out");
      if (jobs.empty()) break;
      int code = -1;
      const std::string out = hoarder_->Run(
          {BinDir() + "/ktprint", "pause", "Out", std::to_string(jobs.back().job_id)}, &code);
      EXPECT_EQ(code, 0) << out;
    }
    SetPrinter("Out", sp::PRINTER_CONTROL_RESUME);
  }

  // The hoarder prints the input to "Fwd", whose reprints wait paused on
  // "Out", until a print or a reprint is refused.
  void HoardThroughReprints(const std::string& input) {
    const std::string full = "There is not enough space on the disk.";
    for (int i = 0; i < 256; ++i) {
      const std::size_t held = env_.Jobs("Out").size();
      const std::size_t failures = CountOf(env_.LogText(), full);
      const auto printed = PrintAs(*hoarder_, "Fwd", "hoard" + std::to_string(++hoarded_), input);
      if (Refused(printed)) break;
      EXPECT_EQ(printed.first, 0) << printed.second;
      bool reprint_refused = false;
      const bool settled = WaitFor([&] {
        reprint_refused = CountOf(env_.LogText(), full) > failures;
        const std::vector<sp::JobInfo2> jobs = env_.Jobs("Out");
        return reprint_refused ||
               (jobs.size() > held && (jobs.back().status & sp::JOB_STATUS_SPOOLING) == 0);
      }, 30s);
      EXPECT_TRUE(settled) << env_.LogText();
      if (reprint_refused || !settled) break;
    }
  }

  // The hoarder prints the input to "Acc", whose Accumulate action holds
  // each job's data, until a print is refused.
  void HoardThroughAccumulate(const std::string& input, std::size_t size) {
    const std::vector<std::string> only_held{kAccumulateUid};
    for (int i = 0; i < 256; ++i) {
      const std::uint64_t before = FileSize(HeldFile());
      const auto printed = PrintAs(*hoarder_, "Acc", "hoard" + std::to_string(++hoarded_), input);
      if (Refused(printed)) break;
      EXPECT_EQ(printed.first, 0) << printed.second;
      // Held, and its spool file gone, before the next.
      const bool held = WaitFor([&] {
        return FileSize(HeldFile()) == before + size && ServiceRoot::List(env_.SpoolFolder()) == only_held;
      }, 30s);
      EXPECT_TRUE(held) << env_.LogText();
      if (!held) break;
    }
  }

  int hoarded_ = 0;
};

TEST_P(DiskShareTest, AnAccountsHeldJobsLeaveOthersRoomToPrint) {
  const std::string printer = GetParam().printer;
  for (const std::size_t size : kHoardingJobs) {
    const std::string hoard = Input("hoard" + std::to_string(size), size, 1);
    if (printer == "Out") {
      HoardDirectly(hoard);
    } else if (printer == "Fwd") {
      HoardThroughReprints(hoard);
    } else {
      HoardThroughAccumulate(hoard, size);
    }
  }
  const std::size_t held = env_.Jobs("Out").size();
  const std::uint64_t accumulated = FileSize(HeldFile());
  // It got a fair part of the disk before it was refused.
  EXPECT_GE(printer == "Acc" ? accumulated / kHoardingJobs[0] : held, 3u) << env_.LogText();
  const std::string refusal = "[Error]Refused to spool a document of user " + hoarder_->name() + " to ";
  EXPECT_TRUE(env_.WaitForLog(refusal)) << env_.LogText();
  // Its own jobs hold its share, and the line says so.
  const std::string log = env_.LogText();
  const std::size_t at = log.find(refusal);
  const std::string line = at == std::string::npos ? log : log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find(": its jobs hold "), std::string::npos) << line;

  const std::string small = Input("small", 1u << 20, 2);
  const auto printed = PrintAs(*other_, "Out", "small", small);
  EXPECT_EQ(printed.first, 0) << printed.second;
  EXPECT_TRUE(env_.WaitForFile(outputs_ + "/small", 1u << 20)) << env_.LogText();
  const std::string large = Input("large", 20u << 20, 3);
  EXPECT_TRUE(env_.Print("Out", large, "large"));
  EXPECT_TRUE(env_.WaitForFile(outputs_ + "/large", 20u << 20)) << env_.LogText();
  EXPECT_TRUE(ReadFileBytes(outputs_ + "/small") == ReadFileBytes(small));
  EXPECT_TRUE(ReadFileBytes(outputs_ + "/large") == ReadFileBytes(large));
  // The hoarder's jobs are still held: nothing was taken from it.
  EXPECT_EQ(FileSize(HeldFile()), accumulated);
  const std::vector<sp::JobInfo2> jobs = env_.Jobs("Out");
  EXPECT_EQ(jobs.size(), held);
  for (const sp::JobInfo2& job : jobs) {
    EXPECT_EQ(job.user_name, platform::FromUtf8(hoarder_->name()));
    EXPECT_NE(job.status & sp::JOB_STATUS_PAUSED, 0u);
  }
  EXPECT_EQ(env_.StopService(), 0);
}

// Jobs an account's prints left waiting in the print service (behind a
// long action) count in its share as they did in the spooler, each until
// its actions end. After the service was killed, what it still holds counts
// on, and what it no longer holds (a charge whose file is gone) counts no
// more once it starts again.
TEST_F(AccountsOnASmallDisk, JobsWaitingInTheServiceCountForTheirAccount) {
  const std::string wait =
      "<RunProgram><Program>/bin/sleep</Program><Parameters>600</Parameters><Timeout>-1</Timeout>"
      "<StdErr>false</StdErr><StdOut>false</StdOut></RunProgram>";
  Start({{"Slow", WriteFileAction(outputs_ + "/slow.before") + wait},
         {"Q1", WriteFileAction(outputs_ + "/?DN?")},
         {"Q2", WriteFileAction(outputs_ + "/?DN?")}});
  const std::wstring hoarder = platform::FromUtf8(hoarder_->name());
  const auto held = [&] { return sp::HeldByAccount(sp::Db(), hoarder, 0); };
  constexpr std::uint64_t MiB = 1u << 20;
  ASSERT_EQ(PrintAs(*hoarder_, "Slow", "slow", Input("slow", 2 * MiB, 1)).first, 0);
  ASSERT_TRUE(env_.WaitForFile(outputs_ + "/slow.before", 2 * MiB)) << env_.LogText();
  ASSERT_EQ(PrintAs(*hoarder_, "Q1", "first", Input("first", 3 * MiB, 2)).first, 0);
  ASSERT_EQ(PrintAs(*hoarder_, "Q2", "second", Input("second", 1 * MiB, 3)).first, 0);
  // The spooler let all three go; the service holds them for the account.
  EXPECT_TRUE(WaitFor([&] {
    return env_.Jobs("Q1").empty() && env_.Jobs("Q2").empty() && held() == 6 * MiB;
  }, 30s)) << held() << env_.LogText();
  EXPECT_EQ(ServiceRoot::List(env_.QueueFolder()).size(), 3u);
  EXPECT_EQ(sp::HeldByAccount(sp::Db(), platform::FromUtf8(other_->name()), 0), 0u);

  env_.KillService();
  EXPECT_EQ(held(), 6 * MiB);
  ASSERT_EQ(sp::HoldForAccount(env_.SpoolFolder() + "/HLY0.tmp", 0, hoarder, 5 * MiB), 0u);
  EXPECT_EQ(held(), 11 * MiB);
  // Without the wait, every job runs to its end, and nothing stays charged.
  env_.WriteConfig({{"Slow", WriteFileAction(outputs_ + "/slow")},
                    {"Q1", WriteFileAction(outputs_ + "/?DN?")},
                    {"Q2", WriteFileAction(outputs_ + "/?DN?")}});
  env_.StartService();
  EXPECT_TRUE(env_.WaitForFile(outputs_ + "/slow", 2 * MiB)) << env_.LogText();
  EXPECT_TRUE(env_.WaitForFile(outputs_ + "/first", 3 * MiB)) << env_.LogText();
  EXPECT_TRUE(env_.WaitForFile(outputs_ + "/second", 1 * MiB)) << env_.LogText();
  EXPECT_TRUE(WaitFor([&] { return held() == 0; }, 20s)) << held();
  EXPECT_EQ(env_.StopService(), 0);
}

INSTANTIATE_TEST_SUITE_P(Hoardings, DiskShareTest,
                         ::testing::Values(Hoarding{"Directly", "Out"},
                                           Hoarding{"ThroughReprints", "Fwd"},
                                           Hoarding{"ThroughAccumulate", "Acc"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kttest
