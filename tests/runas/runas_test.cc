#include "common/actions/runas.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/actions/accumulate.h"
#include "common/actions/actionlist.h"
#include "common/actions/reprint.h"
#include "common/actions/sealedpassword.h"
#include "common/actions/distiller.h"
#include "common/actions/sendmail.h"
#include "common/actions/writefileout.h"
#include "common/exception.h"
#include "common/jobaccess.h"
#include "common/sxp/parser.h"
#include "common/sxp/writer.h"
#include "platform/impersonation.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tests/config/job_fixture.h"
#include "tests/mail/loopback_smtp.h"
#include "tests/spooler/spooler_helpers.h"
#include "tests/support/local_account.h"
#include "tests/support/wait.h"

namespace {

using kttest::ProbeAction;

// Writes the action as the configuration file would hold it and reads it
// back into a fresh action of the same type.
template <typename Action>
std::string Save(const Action& action, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  EXPECT_NE(file, nullptr);
  {
    SXP::Writer writer(file);
    writer.WriteObject(action, SXP::Attributes());
  }
  std::fclose(file);
  return kttest::ReadFileBytes(path);
}

template <typename Action>
void Load(const std::string& path, Action* action) {
  SXP::CParser parser(action);
  ASSERT_EQ(parser.Parse(path), SXP::CParser::kOk) << parser.ErrorText();
}

std::string Between(const std::string& text, const std::string& open,
                    const std::string& close) {
  const std::size_t begin = text.find(open);
  if (begin == std::string::npos) return std::string();
  const std::size_t from = begin + open.size();
  return text.substr(from, text.find(close, from) - from);
}

class RunAsPasswordTest : public kttest::RootTest {};

TEST_F(RunAsPasswordTest, ProtectedTextIsUpperHexThatOnlyThisMachineOpens) {
  for (const std::wstring& password : {std::wstring(), std::wstring(L"pw"),
                                      std::wstring(L"Pä55 wörd 😀")}) {
    const std::wstring first = SealedPassword::Protect(password);
    const std::wstring second = SealedPassword::Protect(password);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.find_first_not_of(L"0123456789ABCDEF"), std::wstring::npos);
    EXPECT_TRUE(SealedPassword::LooksSealed(first));
    EXPECT_EQ(SealedPassword::Unprotect(first), password);
    EXPECT_EQ(SealedPassword::Unprotect(second), password);
  }
}

TEST_F(RunAsPasswordTest, TextsThatCannotBeOpenedGiveTheEmptyPassword) {
  std::wstring sealed = SealedPassword::Protect(L"secret");
  std::wstring changed = sealed;
  changed[changed.size() - 1] = changed.back() == L'0' ? L'1' : L'0';
  for (const std::wstring& text :
       {std::wstring(), std::wstring(L"ABC"), std::wstring(L"ZZ"),
        std::wstring(L"plain password"), changed}) {
    bool unreadable = false;
    EXPECT_EQ(SealedPassword::Unprotect(text, &unreadable), L"") << platform::ToUtf8(text);
    // Only a stored text that does not open is unreadable; none is no password.
    EXPECT_EQ(unreadable, !text.empty()) << platform::ToUtf8(text);
  }
  {
    kttest::TempRoot other_machine;
    bool unreadable = false;
    EXPECT_EQ(SealedPassword::Unprotect(sealed, &unreadable), L"");
    EXPECT_TRUE(unreadable);
  }
  bool unreadable = false;
  EXPECT_EQ(SealedPassword::Unprotect(sealed, &unreadable), L"secret");
  EXPECT_FALSE(unreadable);
}

TEST_F(RunAsPasswordTest, AnUnreadableKeyIsAnErrorNotAnEmptyPassword) {
  const std::wstring sealed = SealedPassword::Protect(L"secret");
  ASSERT_EQ(std::remove(root_.File("machine.key").c_str()), 0);
  ASSERT_EQ(mkdir(root_.File("machine.key").c_str(), 0700), 0);
  try {
    SealedPassword::Unprotect(sealed);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Code(), 13u);
    EXPECT_NE(e.Message().find(L"(runas - 135)"), std::wstring::npos);
  }
  try {
    SealedPassword::Protect(L"secret");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find(L"(runas - 109)"), std::wstring::npos);
  }
}

TEST_F(RunAsPasswordTest, SavesSealedAndLoadsBack) {
  RunAs action;
  EXPECT_EQ(action.Domain(), L".");
  action.SetAccount(L"printer");
  action.SetPassword(L"s3cret");
  auto child = std::make_shared<WriteFileOut>();
  child->SetPath(L"/srv/out/?DN?");
  action.children().Add(child);

  const std::string path = root_.File("runas.xml");
  const std::string first = Save(action, path);
  const std::string second = Save(action, root_.File("again.xml"));
  EXPECT_EQ(first.find("s3cret"), std::string::npos);
  EXPECT_LT(first.find("<Account>"), first.find("<Domain>"));
  EXPECT_LT(first.find("<Domain>"), first.find("<Password>"));
  EXPECT_LT(first.find("<Password>"), first.find("<Actions>"));
  EXPECT_NE(Between(first, "<Password>", "</Password>"),
            Between(second, "<Password>", "</Password>"));

  RunAs loaded;
  Load(path, &loaded);
  EXPECT_EQ(loaded.Account(), L"printer");
  EXPECT_EQ(loaded.Domain(), L".");
  EXPECT_EQ(loaded.Password(), L"s3cret");
  ASSERT_EQ(loaded.children().size(), 1u);
  auto* write = dynamic_cast<WriteFileOut*>(loaded.children().children()[0].get());
  ASSERT_NE(write, nullptr);
  EXPECT_EQ(write->Path(), L"/srv/out/?DN?");
  EXPECT_EQ(loaded.GetSummary(), L"Run as printer");
}

TEST(RunAsTimeouts, ChildrensTimeoutsNeedNoLogon) {
  RunAs action;
  action.SetAccount(L"nobody-at-all");
  auto timed = std::make_shared<kttest::TimedProbe>("timed", 700);
  action.children().Add(std::make_shared<ProbeAction>("plain"));
  action.children().Add(timed);
  EXPECT_EQ(action.GetTimeout(), 700u);
  action.OnTimeout();
  EXPECT_EQ(timed->timeouts, 1);
}

bool RunCommand(const std::string& command) {
  // useradd and userdel refuse while another process holds the account
  // files' lock; other tests may, so try again for a while.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (std::system(command.c_str()) == 0) return true;
    usleep(100000);
  }
  return false;
}

// Runs as root with an account of its own, made for the case and removed.
class RunAsAccountTest : public kttest::JobTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "running as another account needs root";
    if (access("/etc/pam.d/kestrune", R_OK) != 0) {
      GTEST_SKIP() << "the PAM service file /etc/pam.d/kestrune is not installed";
    }
    name_ = "ktrunas" + std::to_string(getpid());
    ASSERT_TRUE(RunCommand("useradd -M -s /usr/sbin/nologin " + name_ + " 2>/dev/null"));
    created_ = true;
    ASSERT_TRUE(RunCommand("echo '" + name_ + ":" + password_ + "' | chpasswd"));
    const std::string id = Capture("/usr/bin/id", {"-u", name_});
    ASSERT_TRUE(!id.empty() && id.find_first_not_of("0123456789") == std::string::npos)
        << id;
    uid_ = static_cast<uid_t>(std::stoul(id));
    shared_ = root_.File("shared");
    ASSERT_EQ(mkdir(shared_.c_str(), 0777), 0);
    chmod(shared_.c_str(), 0777);
    chmod(root_.Path().c_str(), 0755);
  }
  void TearDown() override {
    if (created_) RunCommand("userdel " + name_ + " 2>/dev/null");
  }

  static std::string Capture(const std::string& program,
                             const std::vector<std::string>& args) {
    platform::StartOptions options;
    options.capture_stdout = true;
    options.capture_stderr = true;
    auto process = platform::Process::Start(program, args, options);
    if (!process) return "start failed";
    std::string output;
    while (process->WaitForExitOrOutput(10000, &output) ==
           platform::Process::WaitResult::kOutput) {
    }
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
  }

  std::shared_ptr<RunAs> MakeRunAs(const std::wstring& password) {
    auto action = std::make_shared<RunAs>();
    action->SetAccount(platform::FromUtf8(name_));
    action->SetPassword(password);
    return action;
  }

  // Runs the action as the service runs a port's list.
  void RunInList(const ActionPtr& action) {
    ActionList list;
    list.children().Add(action);
    list.Run(job(), true);
  }

  std::wstring Password() const { return platform::FromUtf8(password_); }

  // The job's print file in a folder that is the service's alone, as the
  // spool folder is; returns its path.
  std::string PrivatePrintFile(const std::string& bytes) {
    const std::string folder = root_.File("private");
    EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string spool = folder + "/HLY42.tmp";
    kttest::WriteFileBytes(spool, bytes);
    EXPECT_EQ(chmod(spool.c_str(), 0600), 0);
    SetJobText(job(), &Ijob::put_PrintFilePath, platform::FromUtf8(spool));
    return spool;
  }

  std::string name_;
  std::string password_ = "Run-As pa55 word";
  uid_t uid_ = 0;
  std::string shared_;
  bool created_ = false;
};

TEST_F(RunAsAccountTest, ChildrenActAsTheAccountAndTheServiceReturns) {
  auto action = MakeRunAs(Password());
  uid_t seen = 0;
  std::string program;
  auto child = std::make_shared<ProbeAction>("child");
  child->on_run = [&](Ijob*, bool) {
    seen = geteuid();
    EXPECT_TRUE(platform::IsImpersonating());
    kttest::WriteFileBytes(shared_ + "/written", "data");
    // A started program has the account's ids, all three of them.
    program = Capture("/usr/bin/python3",
                      {"-c", "import os; print(os.getresuid())"});
  };
  action->children().Add(child);
  RunInList(action);

  EXPECT_FALSE(JobFlag(job(), &Ijob::get_Exception))
      << platform::ToUtf8(JobText(job(), &Ijob::get_ExceptionDescription));
  EXPECT_EQ(seen, uid_);
  struct stat st;
  ASSERT_EQ(stat((shared_ + "/written").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid_);
  const std::string id = std::to_string(uid_);
  EXPECT_EQ(program, "(" + id + ", " + id + ", " + id + ")");
  EXPECT_EQ(geteuid(), 0u);
  const auto log = LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(), "Running actions as user: " + name_), log.end());
  EXPECT_FALSE(platform::IsImpersonating());
}

TEST_F(RunAsAccountTest, AFailingChildIsRecordedAndTheRestRunAsTheAccount) {
  auto action = MakeRunAs(Password());
  auto failing = std::make_shared<ProbeAction>("failing");
  failing->on_run = [](Ijob*, bool) { throw Exception(L"child failed"); };
  uid_t seen = 0;
  auto next = std::make_shared<ProbeAction>("next");
  next->on_run = [&](Ijob*, bool) { seen = geteuid(); };
  action->children().Add(failing);
  action->children().Add(next);
  RunInList(action);

  EXPECT_TRUE(JobFlag(job(), &Ijob::get_Exception));
  EXPECT_EQ(JobText(job(), &Ijob::get_ExceptionDescription), L"child failed");
  // The error line was written while the account was in place: the log is
  // the service's and is written as the service.
  const auto log = LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(), "[Error]child failed"), log.end());
  EXPECT_EQ(next->runs(), 1);
  EXPECT_EQ(seen, uid_);
  EXPECT_EQ(geteuid(), 0u);
  EXPECT_FALSE(platform::IsImpersonating());
}

TEST_F(RunAsAccountTest, ALogonThatFailsRunsNoChild) {
  struct Case {
    std::wstring password;
    std::wstring domain;
    long code;
  };
  const Case cases[] = {
      {L"wrong password", L".", 1326},
      {Password(), L"OTHERDOMAIN", 1355},
  };
  for (const Case& c : cases) {
    auto action = MakeRunAs(c.password);
    action->SetDomain(c.domain);
    auto child = std::make_shared<ProbeAction>("child");
    action->children().Add(child);
    RunInList(action);
    EXPECT_TRUE(JobFlag(job(), &Ijob::get_Exception));
    EXPECT_EQ(JobLong(job(), &Ijob::get_ExceptionCode), c.code);
    EXPECT_EQ(JobText(job(), &Ijob::get_ExceptionDescription)
                  .rfind(L"code:" + std::to_wstring(c.code) + L" ", 0),
              0u)
        << platform::ToUtf8(JobText(job(), &Ijob::get_ExceptionDescription));
    EXPECT_EQ(child->runs(), 0);
    EXPECT_EQ(geteuid(), 0u);
  }
}

TEST_F(RunAsAccountTest, EmptyAndLocalDomainsNameThisMachine) {
  for (const std::wstring& domain : {std::wstring(L"."), std::wstring()}) {
    auto action = MakeRunAs(Password());
    action->SetDomain(domain);
    auto child = std::make_shared<ProbeAction>("child");
    action->children().Add(child);
    RunInList(action);
    EXPECT_EQ(child->runs(), 1) << platform::ToUtf8(domain);
  }
}

TEST_F(RunAsAccountTest, TheChildrenStartWithCleanFlagsAndMayAbort) {
  auto action = MakeRunAs(Password());
  auto first = std::make_shared<ProbeAction>("first");
  first->on_run = [](Ijob* job, bool) {
    EXPECT_FALSE(JobFlag(job, &Ijob::get_Exception));
    SetJobFlag(job, &Ijob::put_AbortJob, true);
  };
  auto second = std::make_shared<ProbeAction>("second");
  action->children().Add(first);
  action->children().Add(second);
  SetJobFlag(job(), &Ijob::put_Exception, true);
  action->Run(job(), true);
  EXPECT_EQ(first->runs(), 1);
  EXPECT_EQ(second->runs(), 0);
  EXPECT_EQ(first->is_last, std::vector<bool>{false});
}

}  // namespace

namespace {

TEST_F(RunAsAccountTest, TheServicesBookkeepingIsDoneAsTheService) {
  // A load-balancing group keeps its turn in the registry store, which only
  // the service may write.
  auto action = MakeRunAs(Password());
  auto group = std::make_shared<ActionList>();
  group->SetEnableLoadBalancing(true);
  auto first = std::make_shared<ProbeAction>("first");
  auto second = std::make_shared<ProbeAction>("second");
  group->children().Add(first);
  group->children().Add(second);
  action->children().Add(group);
  RunInList(action);
  RunInList(action);
  EXPECT_FALSE(JobFlag(job(), &Ijob::get_Exception))
      << platform::ToUtf8(JobText(job(), &Ijob::get_ExceptionDescription));
  EXPECT_EQ(first->runs() + second->runs(), 2);
}

}  // namespace

namespace {

TEST_F(RunAsAccountTest, MailInsideRunAsReadsTheSpoolFileAsTheService) {
  if (!kttest::LoopbackSmtp::Unavailable().empty()) GTEST_SKIP() << "no SMTP server";
  kttest::LoopbackSmtp server;
  ASSERT_TRUE(server.started());
  // The spool folder is the service's alone; the account cannot read it.
  const std::string spool_folder = root_.File("private");
  ASSERT_EQ(mkdir(spool_folder.c_str(), 0700), 0);
  const std::string spool = spool_folder + "/HLY42.tmp";
  kttest::WriteFileBytes(spool, "spooled bytes");
  SetJobText(job(), &Ijob::put_PrintFilePath, platform::FromUtf8(spool));

  auto action = MakeRunAs(Password());
  auto mail = std::make_shared<SendMail>();
  mail->SetServer(L"127.0.0.1");
  mail->SetPort(server.port());
  mail->SetTo(L"office@example.org");
  action->children().Add(mail);
  RunInList(action);
  EXPECT_FALSE(JobFlag(job(), &Ijob::get_Exception))
      << platform::ToUtf8(JobText(job(), &Ijob::get_ExceptionDescription));
  auto mails = server.Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(kttest::ParseMail(mails[0].data).attachment, "spooled bytes");

  // Any other file is opened with the account's rights.
  const std::string other = spool_folder + "/other.prn";
  kttest::WriteFileBytes(other, "not the account's");
  ASSERT_EQ(chmod(other.c_str(), 0600), 0);
  mail->SetAttachment(platform::FromUtf8(other));
  RunInList(action);
  EXPECT_TRUE(JobFlag(job(), &Ijob::get_Exception));
  EXPECT_EQ(JobLong(job(), &Ijob::get_ExceptionCode), 5);
  EXPECT_EQ(server.Mails().size(), 1u);
}

}  // namespace

namespace {

TEST_F(RunAsAccountTest, ChildrenMayReadThePrintFileWhileTheyRunAndOnlyCopyIt) {
  const std::string spool = PrivatePrintFile("spooled bytes");
  const std::string spool_folder = root_.File("private");

  auto action = MakeRunAs(Password());
  std::string read_by_program;
  auto reader = std::make_shared<ProbeAction>("reader");
  reader->on_run = [&](Ijob*, bool) {
    read_by_program = Capture("/usr/bin/python3",
                              {"-c", "import sys; print(open(sys.argv[1]).read())", spool});
  };
  auto write = std::make_shared<WriteFileOut>();
  write->SetPath(platform::FromUtf8(shared_ + "/out.prn"));
  action->children().Add(reader);
  action->children().Add(write);
  ActionList list;
  list.children().Add(action);
  list.Run(job(), true);  // the Run As is the job's last action

  EXPECT_FALSE(JobFlag(job(), &Ijob::get_Exception))
      << platform::ToUtf8(JobText(job(), &Ijob::get_ExceptionDescription));
  EXPECT_EQ(read_by_program, "spooled bytes");
  EXPECT_EQ(reader->is_last, std::vector<bool>{false});
  // Copied, not moved: the copy is the account's, the print file stays.
  EXPECT_EQ(kttest::ReadFileBytes(shared_ + "/out.prn"), "spooled bytes");
  struct stat st;
  ASSERT_EQ(stat((shared_ + "/out.prn").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid_);
  EXPECT_EQ(kttest::ReadFileBytes(spool), "spooled bytes");
  // Afterwards the folder and the file are the service's alone again.
  for (const auto& [path, mode] : {std::pair<std::string, mode_t>{spool_folder, 0700},
                                   std::pair<std::string, mode_t>{spool, 0600}}) {
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << path;
    EXPECT_LT(getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0), 0) << path;
  }
}

}  // namespace

namespace {

// A Run As output is the account's own, 0600: another account of its
// primary group reads nothing of it. So is one it makes in a sticky folder
// at a name another account planted there, which the output replaces.
TEST_F(RunAsAccountTest, ItsOutputsAreItsOwnNotItsGroups) {
  if (kttest::AccountsSkipReason() != "") GTEST_SKIP() << kttest::AccountsSkipReason();
  kttest::LocalAccount::Options same_group;
  same_group.primary_group = Capture("/usr/bin/id", {"-gn", name_});
  kttest::LocalAccount mate("ktrmate", same_group);
  if (!mate.made()) GTEST_SKIP() << "useradd could not create a group-mate";
  ASSERT_EQ(chmod(shared_.c_str(), 01777), 0);
  const std::string planted = shared_ + "/planted.prn";
  ASSERT_EQ(mate.RunFunction([&] {
              FILE* file = fopen(planted.c_str(), "w");
              return file != nullptr && fclose(file) == 0 ? 0 : 1;
            }),
            0);
  for (const char* name : {"out.prn", "planted.prn"}) {
    SCOPED_TRACE(name);
    PrivatePrintFile("the account's pages");
    auto action = MakeRunAs(Password());
    auto write = std::make_shared<WriteFileOut>();
    write->SetPath(platform::FromUtf8(shared_ + "/" + name));
    action->children().Add(write);
    RunInList(action);
    EXPECT_FALSE(JobFlag(job(), &Ijob::get_Exception))
        << platform::ToUtf8(JobText(job(), &Ijob::get_ExceptionDescription));
    const std::string output = shared_ + "/" + name;
    struct stat st;
    ASSERT_EQ(stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid_);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(mate.RunFunction([&] { return fopen(output.c_str(), "r") == nullptr ? 0 : 1; }), 0)
        << "a group-mate of the account reads its output";
    std::filesystem::remove_all(root_.File("private"));
  }
}

TEST_F(RunAsAccountTest, DistillerBridgeRunsAsTheAccount) {
  if (access("/usr/bin/gs", X_OK) != 0) GTEST_SKIP() << "Ghostscript is not installed";
#ifdef KESTRUNE_SANITIZED
  // The bridge runs as the account: a process that changed its account may
  // not be traced, so the leak checker cannot stop it at its exit and fails it.
  GTEST_SKIP() << "the leak checker cannot run in the bridge that runs as another account";
#endif
  PrivatePrintFile("%!PS\n72 700 moveto /Helvetica findfont 20 scalefont setfont (Run As) show\nshowpage\n");

  auto action = MakeRunAs(Password());
  auto distiller = std::make_shared<Distiller>();
  distiller->SetPath(platform::FromUtf8(shared_ + "/?UN?.pdf"));
  action->children().Add(distiller);
  RunInList(action);

  EXPECT_FALSE(JobFlag(job(), &Ijob::get_Exception))
      << platform::ToUtf8(JobText(job(), &Ijob::get_ExceptionDescription));
  const std::string pdf = shared_ + "/" + platform::ToUtf8(JobText(job(), &Ijob::get_UserName)) + ".pdf";
  EXPECT_EQ(kttest::ReadFileBytes(pdf).substr(0, 5), "%PDF-");
  struct stat st;
  ASSERT_EQ(stat(pdf.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid_);
  EXPECT_EQ(geteuid(), 0u);
}

}  // namespace

namespace {

TEST_F(RunAsAccountTest, AccumulateHoldsAsTheServiceAndReleasesToTheAccount) {
  PrivatePrintFile("held bytes;");
  SetJobLong(job(), &Ijob::put_TotalPages, 1);
  SetJobLong(job(), &Ijob::put_Copies, 1);
  auto accumulate = std::make_shared<Accumulate>();
  accumulate->SetFileSizeTriggerEnabled(true);
  accumulate->SetFileSize(2);
  auto write = std::make_shared<WriteFileOut>();
  write->SetPath(platform::FromUtf8(shared_ + "/joined.prn"));
  accumulate->children().Add(write);
  auto action = MakeRunAs(Password());
  action->children().Add(accumulate);

  RunInList(action);  // held in the service's spool folder
  EXPECT_FALSE(JobFlag(job(), &Ijob::get_Exception))
      << platform::ToUtf8(JobText(job(), &Ijob::get_ExceptionDescription));
  RunInList(action);  // the second page releases both
  EXPECT_FALSE(JobFlag(job(), &Ijob::get_Exception))
      << platform::ToUtf8(JobText(job(), &Ijob::get_ExceptionDescription));
  EXPECT_EQ(kttest::ReadFileBytes(shared_ + "/joined.prn"), "held bytes;held bytes;");
  struct stat st;
  ASSERT_EQ(stat((shared_ + "/joined.prn").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid_);
  EXPECT_EQ(accumulate->GetPageCount(), 0u);
  EXPECT_EQ(geteuid(), 0u);
}

}  // namespace

namespace {

// Released by time, outside of any Run As, the joined job of an Accumulate
// that sits inside one is written as the account its jobs belong to: never
// as root on that account's behalf, nor as the Run As account.
TEST_F(RunAsAccountTest, AccumulateReleasedByTimeWritesAsTheJobsAccount) {
  if (kttest::AccountsSkipReason() != "") GTEST_SKIP() << kttest::AccountsSkipReason();
  kttest::LocalAccount owner("ktrown");
  if (!owner.made()) GTEST_SKIP() << "useradd could not create the job's account";
  SetJobText(job(), &Ijob::put_UserName, platform::FromUtf8(owner.name()));
  SetJobAccount(job(), platform::FromUtf8(owner.name()));
  PrivatePrintFile("held bytes;");
  SetJobLong(job(), &Ijob::put_TotalPages, 1);
  SetJobLong(job(), &Ijob::put_Copies, 1);
  auto accumulate = std::make_shared<Accumulate>();
  accumulate->SetTimeoutTriggerEnabled(true);
  accumulate->SetTimeoutSeconds(1);
  auto write = std::make_shared<WriteFileOut>();
  write->SetPath(platform::FromUtf8(shared_ + "/released.prn"));
  accumulate->children().Add(write);
  auto action = MakeRunAs(Password());
  action->children().Add(accumulate);
  RunInList(action);
  const std::string held = platform::ToUtf8(accumulate->GetAccumulatedFilePath());
  const timespec old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, held.c_str(), old, 0), 0);
  accumulate->OnTimeout();
  struct stat st;
  ASSERT_EQ(stat((shared_ + "/released.prn").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, owner.uid());
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(kttest::ReadFileBytes(shared_ + "/released.prn"), "held bytes;");
  EXPECT_EQ(geteuid(), 0u);
}

TEST_F(RunAsAccountTest, ReprintReachesTheSpoolerAsTheAccount) {
  const std::string out = shared_ + "/printed.out";
  kttest::AddPrinterOn(L"Shared", platform::FromUtf8(out));
  PrivatePrintFile("reprinted bytes");
  auto reprint = std::make_shared<RePrint>();
  reprint->SetPrinterName(L"Shared");
  auto action = MakeRunAs(Password());
  action->children().Add(reprint);
  RunInList(action);
  EXPECT_FALSE(JobFlag(job(), &Ijob::get_Exception))
      << platform::ToUtf8(JobText(job(), &Ijob::get_ExceptionDescription));
  EXPECT_TRUE(kttest::WaitFor([&] { return kttest::ReadFileBytes(out) == "reprinted bytes"; },
                              std::chrono::seconds(10)));
  EXPECT_EQ(geteuid(), 0u);

  // A file the job is pointed at on the way is read with the account's
  // rights.
  const std::string other = root_.File("private/other.prn");
  kttest::WriteFileBytes(other, "not the account's");
  ASSERT_EQ(chmod(other.c_str(), 0600), 0);
  auto redirect = std::make_shared<ProbeAction>("redirect");
  redirect->on_run = [&](Ijob* job, bool) { SetJobText(job, &Ijob::put_PrintFilePath, platform::FromUtf8(other)); };
  auto redirected = MakeRunAs(Password());
  redirected->children().Add(redirect);
  redirected->children().Add(reprint);
  RunInList(redirected);
  EXPECT_EQ(JobLong(job(), &Ijob::get_ExceptionCode), 5);
  EXPECT_NE(JobText(job(), &Ijob::get_ExceptionDescription).find(L"(reprint - 85)"), std::wstring::npos);
}

}  // namespace
