// Whose a job is travels with it: through the spooler, the print service's
// queue, reprints to other printers (virtual ones and ports that are file
// paths) and Accumulate's joined job. Real accounts that share one primary
// group print with ktprint; their outputs land in a drop folder every
// account may write.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/spooler/spooler.h"
#include "platform/text.h"
#include "tests/service/service_harness.h"
#include "tests/spooler/spooler_helpers.h"
#include "tests/support/local_account.h"
#include "tests/support/temp_root.h"
#include "tests/support/wait.h"

namespace kttest {
namespace {

using namespace std::chrono_literals;

// Joins two jobs into one, then reprints it to the two printers.
std::string JoinTwoThenReprint(const std::string& to_virtual, const std::string& to_file) {
  return "<Accumulate><UID>{00000000-0000-0000-0000-0000000000AD}</UID>"
         "<FileSizeTriggerEnabled>true</FileSizeTriggerEnabled>"
         "<SearchTriggerEnabled>false</SearchTriggerEnabled>"
         "<TimeoutTriggerEnabled>false</TimeoutTriggerEnabled><TimeoutSeconds>60</TimeoutSeconds>"
         "<FileSize>2</FileSize><FileSizeUnit>0</FileSizeUnit><SearchTriggerText></SearchTriggerText>"
         "<SearchType>0</SearchType><Actions>" +
         ReprintAction(to_virtual) + ReprintAction(to_file) + "</Actions></Accumulate>";
}

class JobAccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = AccountsSkipReason(); !why.empty()) GTEST_SKIP() << why;
    users_ = std::make_unique<LocalGroup>("ktjau");
    if (!users_->made()) GTEST_SKIP() << "groupadd could not create a group";
    LocalAccount::Options user;
    user.primary_group = users_->name();
    alice_ = std::make_unique<LocalAccount>("ktja", user);
    bob_ = std::make_unique<LocalAccount>("ktjb", user);
    if (!alice_->made() || !bob_->made()) GTEST_SKIP() << "useradd could not create accounts";
    // A machine's root lets every account pass through to the sockets.
    ASSERT_EQ(chmod(env_.root().Path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(outside_.Path().c_str(), 0755), 0);
    drop_ = outside_.File("drop");
    ASSERT_EQ(mkdir(drop_.c_str(), 0777), 0);
    ASSERT_EQ(chmod(drop_.c_str(), 01777), 0);
    int code = -1;
    const std::string out = alice_->Run({"ktprint"}, &code);
    if (code != 2) GTEST_SKIP() << "the accounts cannot run the build's programs: " << out;
  }

  void Start(const std::vector<PortConfig>& ports) {
    env_.WriteConfig(ports);
    env_.StartService();
    // The accounts print through ktspoold, which the service starts.
    ASSERT_TRUE(SpoolerServes(20s)) << "ktspoold never served its socket";
  }

  // A readable input holding the text.
  std::string Input(const std::string& name, const std::string& text) {
    const std::string path = outside_.File(name);
    WriteFileBytes(path, text);
    EXPECT_EQ(chmod(path.c_str(), 0644), 0);
    return path;
  }

  // ktprint as the account; true when it printed.
  bool PrintAs(const LocalAccount& account, const std::string& printer, const std::string& input,
               const std::string& document) {
    int code = -1;
    const std::string out = account.Run({"/usr/bin/timeout", "60", BinDir() + "/ktprint", "print",
                                         "--document", document, printer, input},
                                        &code);
    EXPECT_EQ(code, 0) << out;
    return code == 0;
  }

  static bool Reads(const LocalAccount& who, const std::string& path) {
    return who.RunFunction([&] {
      FILE* file = fopen(path.c_str(), "r");
      if (file == nullptr) return 1;
      fclose(file);
      return 0;
    }) == 0;
  }

  // The owner and mode of the output, once it is there whole.
  struct stat Output(const std::string& path, std::size_t size) {
    struct stat st {};
    EXPECT_TRUE(env_.WaitForFile(path, size, 30s)) << path << "\n" << env_.LogText();
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
  }

  // Outside the service's root, made first: the root made last is the one
  // the programs use.
  TempRoot outside_;
  ServiceRoot env_;
  std::unique_ptr<LocalGroup> users_;
  std::unique_ptr<LocalAccount> alice_, bob_;
  std::string drop_;
};

// An account's job is the account's at every printer it reaches: printed
// to a virtual printer, and reprinted from it to another, its output in a
// "?UN?" folder of a sticky drop is the account's own, which its group-mate
// does not read.
TEST_F(JobAccountTest, AnAccountsJobIsItsOwnThroughReprints) {
  env_.AddVirtualPrinter("Mine");
  env_.AddVirtualPrinter("Fwd");
  Start({{"Mine", WriteFileAction(drop_ + "/?UN?/?DN?.prn")}, {"Fwd", ReprintAction("Mine")}});
  if (HasFatalFailure()) return;
  const std::string text = "alice's own pages";
  for (const char* printer : {"Mine", "Fwd"}) {
    SCOPED_TRACE(printer);
    const std::string document = std::string("via-") + printer;
    ASSERT_TRUE(PrintAs(*alice_, printer, Input(document, text), document));
    const std::string output = drop_ + "/" + alice_->name() + "/" + document + ".prn";
    const struct stat st = Output(output, text.size());
    EXPECT_EQ(st.st_uid, alice_->uid());
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(Reads(*alice_, output));
    EXPECT_FALSE(Reads(*bob_, output)) << "a group-mate reads it";
  }
}

// Two accounts' jobs joined by Accumulate make a job that is no one
// account's: reprinted to a virtual printer that writes into a sticky drop
// and to a printer whose port is a file in that drop, it is root's at both,
// and neither account reads it, though the joined job shows the last
// user's name.
TEST_F(JobAccountTest, AJobJoinedFromTwoAccountsIsNoOnesWhereverItIsReprinted) {
  env_.AddVirtualPrinter("Join");
  env_.AddVirtualPrinter("Out");
  const std::string port_file = drop_ + "/joined.port";
  ASSERT_EQ(platform::spooler::AddPortEx(platform::FromUtf8(port_file),
                                         platform::spooler::kLocalPortMonitor),
            0u);
  env_.AddPrinterOnPort("File", platform::FromUtf8(port_file));
  Start({{"Join", JoinTwoThenReprint("Out", "File")},
         {"Out", WriteFileAction(drop_ + "/?UN?-joined.prn")}});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PrintAs(*alice_, "Join", Input("a", "alice's part;"), "a"));
  ASSERT_TRUE(env_.WaitForLog("Accumulating print job from user: " + alice_->name()));
  ASSERT_TRUE(PrintAs(*bob_, "Join", Input("b", "bob's part;"), "b"));
  const std::size_t size = std::string("alice's part;bob's part;").size();
  for (const std::string& output : {drop_ + "/" + bob_->name() + "-joined.prn", port_file}) {
    SCOPED_TRACE(output);
    const struct stat st = Output(output, size);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 0007, 0u);
    EXPECT_FALSE(Reads(*alice_, output));
    EXPECT_FALSE(Reads(*bob_, output));
  }
}

}  // namespace
}  // namespace kttest
