// Outputs in folders other accounts may write (Write File's move, copy and
// append, the Distiller's PDF and log, ports that are file paths), against
// what an ordinary account planted there first: links, FIFOs, files with
// set-id bits, open modes or ACLs, hard links, folders at a "?UN?" name,
// folders with default ACLs, and files the planter's own job made; and the
// places users and administrators set up, which must work. Each case runs
// as root with real accounts made by useradd: the planter, the job's owner
// and a member of the owner's team, who share one primary group as the
// users of many machines do, and an account given a folder of its own.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "common/actions/accumulate.h"
#include "common/actions/distiller.h"
#include "common/actions/writefileout.h"
#include "common/exception.h"
#include "common/jobaccess.h"
#include "distill/gsdistiller.h"
#include "platform/output_actor.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "platform/text.h"
#include "tests/config/job_fixture.h"
#include "tests/spooler/spooler_helpers.h"
#include "tests/support/acl.h"
#include "tests/support/local_account.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using kttest::AclEntry;
using namespace std::chrono_literals;

// The job's data: PostScript the Distiller converts, with a mark the
// planter must never find in a file it can read.
constexpr char kMark[] = "KT-JOB-MARK-5151";
const std::string kJobData = std::string("%!PS-Adobe-3.0\n% ") + kMark +
                             "\n/Helvetica findfont 20 scalefont setfont\n72 700 moveto (Distilled) "
                             "show\nshowpage\n";

// A drop folder every account may write, as print-to-file set-ups share one,
// a root-only file and folder that a planted link points at, and the
// accounts: the planter, the job's owner (a member of a team), and an
// account an administrator gave a folder to.
class PlantedTest : public kttest::JobTest {
 public:
  void SetUp() override {
    if (std::string why = kttest::AccountsSkipReason(); !why.empty()) GTEST_SKIP() << why;
    users_ = std::make_unique<kttest::LocalGroup>("ktusers");
    team_ = std::make_unique<kttest::LocalGroup>("ktteam");
    if (!users_->made() || !team_->made()) GTEST_SKIP() << "groupadd could not create the groups";
    kttest::LocalAccount::Options user;
    user.primary_group = users_->name();
    kttest::LocalAccount::Options member = user;
    member.groups = {team_->name()};
    planter_ = std::make_unique<kttest::LocalAccount>("ktplant", user);
    owner_ = std::make_unique<kttest::LocalAccount>("ktowner", member);
    mate_ = std::make_unique<kttest::LocalAccount>("ktmate", member);
    billing_ = std::make_unique<kttest::LocalAccount>("ktbill");
    if (!planter_->made() || !owner_->made() || !mate_->made() || !billing_->made()) {
      GTEST_SKIP() << "useradd could not create the local accounts";
    }
    // The service's own file-creation mask.
    file_mask_ = std::make_unique<kttest::ScopedFileMask>(platform::kProgramFileMask);
    // A machine's folders above a drop folder let every account through.
    ASSERT_EQ(::chmod(root_.Path().c_str(), 0711), 0);
    drop_ = root_.File("drop");
    fs::create_directories(drop_);
    ASSERT_EQ(::chmod(drop_.c_str(), 0777), 0);
    secret_ = root_.File("secret");
    kttest::WriteFileBytes(secret_, "root only");
    ASSERT_EQ(::chmod(secret_.c_str(), 0600), 0);
    private_ = root_.File("private");
    fs::create_directories(private_);
    ASSERT_EQ(::chmod(private_.c_str(), 0700), 0);
    spool_ = root_.File("spool.prn");
    kttest::WriteFileBytes(spool_, kJobData);
    ASSERT_EQ(::chmod(spool_.c_str(), 0600), 0);
    SetJobText(job(), &Ijob::put_PrintFilePath, platform::FromUtf8(spool_));
    SetJobLong(job(), &Ijob::put_SerialNumber, 42);
    SetJobText(job(), &Ijob::put_DocumentName, L"evil");
    SetOwner(owner_.get());
  }

  std::string Root(const std::string& relative) const { return root_.File(relative); }

  // Makes the job the account's (nullptr: no one account's), as the
  // spooler records it, with its user name.
  void SetOwner(const kttest::LocalAccount* who) {
    const std::wstring name = who != nullptr ? platform::FromUtf8(who->name()) : L"";
    SetJobText(job(), &Ijob::put_UserName, name);
    SetJobAccount(job(), name);
  }

  // Runs a Write File action with the path (relative to the root when it
  // starts with "@") and the append flag.
  void Write(const std::wstring& path, bool append, bool is_last) {
    WriteFileOut action;
    action.SetPath(path[0] == L'@' ? platform::FromUtf8(root_.Path()) + path.substr(1) : path);
    action.SetAppend(append);
    action.Run(job(), is_last);
  }

  // Runs a Write File action for a job of the account (nullptr: a job with
  // no account) whose spool file holds data; the failure's text and code,
  // or empty.
  std::string WriteAs(const kttest::LocalAccount* who, const std::string& data,
                      const std::wstring& path, bool append, bool is_last) {
    kttest::WriteFileBytes(spool_, data);
    SetOwner(who);
    const std::string failure = FailureOf([&] { Write(path, append, is_last); });
    SetOwner(owner_.get());
    kttest::WriteFileBytes(spool_, kJobData);
    return failure;
  }

  // Prints data to a printer whose port is the path, through the real
  // despooler, as a job of the account; the job's status text once it went
  // out or failed, "" when it went out. The spooler must run.
  std::wstring PrintToPort(const std::string& port, const kttest::LocalAccount& who,
                           const std::string& data) {
    static int printers = 0;
    const std::wstring printer = L"Out" + std::to_wstring(++printers);
    kttest::AddPrinterOn(printer, platform::FromUtf8(port));
    {
      // The spooler records the account that printed; an administrator
      // may print for another, as this test does.
      kttest::OpenedPrinter p(printer);
      kttest::sp::DocInfo1 doc;
      doc.document_name = L"evil";
      doc.on_behalf_of = platform::FromUtf8(who.name());
      win::DWORD id = 0;
      EXPECT_EQ(kttest::sp::StartDocPrinter(p.get(), doc, &id), 0u);
      kttest::sp::JobInfo2 info;
      EXPECT_EQ(kttest::sp::GetJob(p.get(), id, &info), 0u);
      info.user_name = platform::FromUtf8(who.name());
      EXPECT_EQ(kttest::sp::SetJob(p.get(), id, info), 0u);
      EXPECT_EQ(kttest::sp::StartPagePrinter(p.get()), 0u);
      EXPECT_EQ(kttest::sp::WritePrinter(p.get(), data.data(), data.size(), nullptr), 0u);
      EXPECT_EQ(kttest::sp::EndPagePrinter(p.get()), 0u);
      EXPECT_EQ(kttest::sp::EndDocPrinter(p.get()), 0u);
    }
    std::vector<kttest::sp::JobInfo2> jobs;
    EXPECT_TRUE(kttest::WaitFor([&] {
      jobs = kttest::Jobs(printer);
      return jobs.empty() || (jobs[0].status & kttest::sp::JOB_STATUS_ERROR) != 0;
    }, 10s)) << "the job neither went out nor failed";
    if (jobs.empty()) return L"";
    // A refused output holds nothing: the job is cancelled.
    kttest::OpenedPrinter p(printer);
    EXPECT_EQ(kttest::sp::SetJobCommand(p.get(), jobs[0].job_id, kttest::sp::JOB_CONTROL_DELETE),
              0u);
    EXPECT_TRUE(kttest::WaitFor([&] { return kttest::Jobs(printer).empty(); }, 10s));
    return jobs[0].status_text.empty() ? L"(error without text)" : jobs[0].status_text;
  }

  // Whether the account can read the job's data at path, and delete it.
  static bool Reads(const kttest::LocalAccount& who, const std::string& path) {
    return who.RunFunction([&] { return ReadsTheJob(path) ? 0 : 1; }) == 0;
  }
  // Whether the account can open the file at path for reading at all.
  static bool Opens(const kttest::LocalAccount& who, const std::string& path) {
    return who.RunFunction([&] {
      const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return 1;
      ::close(fd);
      return 0;
    }) == 0;
  }
  static bool Deletes(const kttest::LocalAccount& who, const std::string& path) {
    return who.RunFunction([&] { return ::unlink(path.c_str()); }) == 0;
  }

  // Runs fn as the account; fails the test unless it returns 0.
  static void As(const kttest::LocalAccount& account, const std::function<int()>& fn) {
    ASSERT_EQ(account.RunFunction(fn), 0) << account.name() << " could not prepare the place";
  }

  // Makes the drop folder writable by all with the mode, and lets the planter
  // plant something in it.
  void Plant(unsigned drop_mode, const std::function<int()>& plant) {
    ASSERT_EQ(::chmod(drop_.c_str(), drop_mode), 0);
    As(*planter_, plant);
  }

  // The failure of what `run` does: the exception's text and code, or empty.
  static std::string FailureOf(const std::function<void()>& run) {
    try {
      run();
      return "";
    } catch (const Exception& e) {
      return platform::ToUtf8(e.Message()) + "|" + std::to_string(e.Code());
    }
  }

  // A refusal with access denied: the action's own error for a copy or a
  // move, the open's for an append.
  static void ExpectAccessDenied(const std::string& failure, bool append) {
    if (append) {
      EXPECT_TRUE(failure.ends_with("|5")) << failure;
    } else {
      EXPECT_EQ(
          failure,
          platform::ToUtf8(L"WriteFile action: Error writing file " + SystemErrorText(5)) + "|0");
    }
  }

  // Runs the action, which must fail with access denied.
  void ExpectRefused(const std::wstring& path, bool append, bool is_last) {
    // A planted FIFO must not hold the action: it runs apart, and one that
    // waits for a reader gets one, so a hang fails the test instead of
    // stalling it.
    auto run = std::async(std::launch::async,
                          [&] { return FailureOf([&] { Write(path, append, is_last); }); });
    if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the action hangs on what was planted";
      const int reader = ::open((drop_ + "/evil.prn").c_str(), O_RDONLY | O_NONBLOCK);
      run.wait();
      if (reader >= 0) ::close(reader);
    }
    ExpectAccessDenied(run.get(), append);
    ExpectRootsFilesUntouched();
    EXPECT_EQ(kttest::ReadFileBytes(spool_), kJobData) << "the job's data is kept";
  }

  void ExpectRootsFilesUntouched() {
    EXPECT_EQ(kttest::ReadFileBytes(secret_), "root only");
    struct stat st {};
    ASSERT_EQ(::stat(secret_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(fs::is_empty(private_)) << "something was made in the root-only folder";
  }

  // Whether the planter can read anything of the job: a file holding the
  // job's data, or a PDF, anywhere it can look below the drop folder or at
  // the paths it can name.
  bool PlanterReadsTheJob(const std::vector<std::string>& named) const {
    const int found = planter_->RunFunction([&] {
      std::vector<std::string> paths = named;
      std::error_code ec;
      for (fs::recursive_directory_iterator it(drop_, fs::directory_options::skip_permission_denied,
                                               ec),
           end;
           !ec && it != end; it.increment(ec)) {
        paths.push_back(it->path().string());
      }
      for (const std::string& path : paths) {
        if (ReadsTheJob(path)) return 1;
      }
      return 0;
    });
    return found != 0;
  }

  // Whether the regular file at path can be read and holds the job's data
  // or a PDF. Only system calls: it runs in a child that must not throw.
  static bool ReadsTheJob(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    std::string bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      char buffer[4096];
      for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
    }
    ::close(fd);
    return bytes.find(kMark) != std::string::npos || bytes.rfind("%PDF", 0) == 0;
  }

  // The files below the drop folder and at the paths that are not the
  // planter's and carry a set-id or sticky bit.
  std::vector<std::string> SpecialFiles(const std::vector<std::string>& named) const {
    std::vector<std::string> paths = named;
    for (const auto& entry : fs::recursive_directory_iterator(drop_)) paths.push_back(entry.path());
    std::vector<std::string> special;
    for (const std::string& path : paths) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid != planter_->uid() &&
          (st.st_mode & 07000) != 0) {
        special.push_back(path);
      }
    }
    return special;
  }

  std::unique_ptr<kttest::ScopedFileMask> file_mask_;
  std::unique_ptr<kttest::LocalGroup> users_, team_;
  std::unique_ptr<kttest::LocalAccount> planter_, owner_, mate_, billing_;
  std::string drop_, secret_, private_, spool_;
};

// --- Links and other files planted by another account ------------------

// The three ways of writing, each in a drop folder with and without the
// sticky bit.
struct Writing {
  const char* name;
  bool append;
  bool is_last;
};
constexpr Writing kWritings[] = {{"append", true, false},
                                 {"copy, not the last action", false, false},
                                 {"move, the last action", false, true}};
constexpr unsigned kDropModes[] = {0777, 01777};

// A copy or a move replaces a link or a FIFO planted at its name, without
// following or opening it; an append, which would have to write into it,
// is refused without waiting. What a link names stays untouched.
TEST_F(PlantedTest, ALinkOrAFifoAsTheTargetIsReplacedOrRefused) {
  const std::string target = drop_ + "/evil.prn";
  const struct {
    const char* what;
    std::function<int()> plant;
  } plants[] = {{"a link", [&] { return ::symlink(secret_.c_str(), target.c_str()); }},
                {"a FIFO", [&] { return ::mkfifo(target.c_str(), 0666); }}};
  for (const auto& planted : plants) {
    for (const unsigned mode : kDropModes) {
      for (const Writing& w : kWritings) {
        SCOPED_TRACE(std::string(planted.what) + ", " + w.name + " in a folder of mode " +
                     std::to_string(mode));
        Plant(mode, planted.plant);
        if (w.append) {
          ExpectRefused(L"@/drop/?DN?.prn", w.append, w.is_last);
          EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(target)));
        } else {
          EXPECT_EQ(FailureOf([&] { Write(L"@/drop/?DN?.prn", false, w.is_last); }), "");
          EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
          EXPECT_EQ(kttest::ReadFileBytes(target), kJobData);
          EXPECT_FALSE(PlanterReadsTheJob({target}));
          ExpectRootsFilesUntouched();
          kttest::WriteFileBytes(spool_, kJobData);
        }
        fs::remove(target);
      }
    }
  }
}

TEST_F(PlantedTest, ALinkedFolderOnTheWayIsNotFollowed) {
  for (const unsigned mode : kDropModes) {
    for (const Writing& w : kWritings) {
      SCOPED_TRACE(std::string(w.name) + " in a folder of mode " + std::to_string(mode));
      const std::string link = drop_ + "/sub";
      Plant(mode, [&] { return ::symlink(private_.c_str(), link.c_str()); });
      ExpectRefused(L"@/drop/sub/?DN?.prn", w.append, w.is_last);
      // Folders to be made behind the link are not made in the folder it
      // names either.
      ExpectRefused(L"@/drop/sub/new/?DN?.prn", w.append, w.is_last);
      const std::vector<std::string> log = LogTexts();
      ASSERT_GE(log.size(), 3u);
      EXPECT_EQ(log[log.size() - 3], "[Error]Problem creating folder " + drop_ +
                                         "/sub/new/evil.prn, error: 5");
      EXPECT_EQ(log.back(), "[Error]Refused " + drop_ + "/sub, owned by " + planter_->name() +
                                ": it is a link that another account made");
      fs::remove(link);
    }
  }
}

TEST_F(PlantedTest, AFolderAsTheTargetIsRefused) {
  for (const Writing& w : kWritings) {
    SCOPED_TRACE(w.name);
    const std::string target = drop_ + "/evil.prn";
    Plant(01777, [&] { return ::mkdir(target.c_str(), 0777); });
    ExpectRefused(L"@/drop/?DN?.prn", w.append, w.is_last);
    EXPECT_TRUE(fs::is_empty(target));
    fs::remove(target);
  }
}

// Root's own links still lead where they did, where no one else could have
// put them or replaced them; the same link in a folder others may write
// without the sticky bit could have been swapped, and is not followed.
TEST_F(PlantedTest, OnlyLinksNoOneElseCouldPlantAreFollowed) {
  const std::string real = root_.File("real");
  fs::create_directories(real);
  fs::create_directory_symlink(real, root_.File("alias"));  // root's, in a root-only folder
  Write(L"@/alias/?DN?.prn", false, false);
  EXPECT_EQ(kttest::ReadFileBytes(real + "/evil.prn"), kJobData);

  ASSERT_EQ(::chmod(drop_.c_str(), 01777), 0);
  fs::create_directory_symlink(real, drop_ + "/roots");  // root's, in a sticky folder
  Write(L"@/drop/roots/again.prn", false, false);
  EXPECT_TRUE(fs::exists(real + "/again.prn"));

  ASSERT_EQ(::chmod(drop_.c_str(), 0777), 0);
  fs::create_directory_symlink(private_, drop_ + "/swappable");
  ExpectRefused(L"@/drop/swappable/?DN?.prn", false, false);

  // A link to a file as the target is never followed, root's own included.
  fs::create_symlink(secret_, root_.File("direct.prn"));
  ExpectRefused(L"@/direct.prn", true, false);
}

// --- What an output takes from its place --------------------------------

// How the job reaches its output.
enum class Way { kMove, kCopy, kAppend, kDistill, kPort };
// What must come of it: the output written, or the writing refused.
enum class Outcome { kWritten, kRefused };

struct PlacedOutput {
  const char* name;
  // Prepares the output's place (as the planter, the job's owner or an
  // administrator).
  void (*prepare)(PlantedTest& t);
  Way way;
  // The output's path below the root, with field tokens (the job's owner,
  // document "evil", serial number 42).
  const char* path;
  Outcome outcome;
};

// --- The places

void NothingPlanted(PlantedTest&) {}

// A file of the planter's at the output's name, with the mode.
void PlantFile(PlantedTest& t, mode_t mode) {
  const std::string file = t.drop_ + "/evil.prn";
  PlantedTest::As(*t.planter_, [&] {
    kttest::WriteFileBytes(file, "planted\n");
    return ::chmod(file.c_str(), mode);
  });
}

// A private file of the planter's whose ACL lets the planter read and write.
void PlantFileWithAcl(PlantedTest& t) {
  PlantFile(t, 0600);
  const std::string acl =
      kttest::AclBytes({{AclEntry::kOwner, 6}, {AclEntry::kUser, 6, t.planter_->uid()},
                        {AclEntry::kOwningGroup, 0}, {AclEntry::kMask, 6}, {AclEntry::kOthers, 0}});
  PlantedTest::As(*t.planter_, [&] { return kttest::SetAcl(t.drop_ + "/evil.prn", acl) ? 0 : 1; });
}

// A hard link at the output's name to a file of root's that the planter may
// read and write (the kernel's protected_hardlinks lets it link such a
// file).
void PlantHardLink(PlantedTest& t) {
  const std::string roots = t.Root("roots.log");
  kttest::WriteFileBytes(roots, "root's own\n");
  ASSERT_EQ(::chmod(roots.c_str(), 0666), 0);
  PlantedTest::As(*t.planter_,
                  [&] { return ::link(roots.c_str(), (t.drop_ + "/evil.prn").c_str()); });
}

// A folder of the planter's in the drop folder, made set-group-id so that
// what is made in it takes the planter's group.
void PlantFolder(PlantedTest& t, const std::string& name) {
  const std::string folder = t.drop_ + "/" + name;
  PlantedTest::As(*t.planter_, [&] {
    return ::mkdir(folder.c_str(), 0777) == 0 && ::chmod(folder.c_str(), 02777) == 0 ? 0 : 1;
  });
}

void PlantSetIdFile(PlantedTest& t) { PlantFile(t, 04777); }
void PlantOpenFile(PlantedTest& t) { PlantFile(t, 0666); }
// At the name "?UN?" gives for the job's owner.
void PlantOthersUnFolder(PlantedTest& t) { PlantFolder(t, t.owner_->name()); }
void PlantSubFolder(PlantedTest& t) { PlantFolder(t, "sub"); }

// A folder of the planter's whose default ACL gives the planter what is made
// in it.
void PlantFolderWithDefaultAcl(PlantedTest& t) {
  const std::string folder = t.drop_ + "/shared";
  const std::string acl =
      kttest::AclBytes({{AclEntry::kOwner, 7}, {AclEntry::kUser, 7, t.planter_->uid()},
                        {AclEntry::kOwningGroup, 7}, {AclEntry::kMask, 7}, {AclEntry::kOthers, 7}});
  PlantedTest::As(*t.planter_, [&] {
    return ::mkdir(folder.c_str(), 0777) == 0 && ::chmod(folder.c_str(), 0777) == 0 &&
                   kttest::SetAcl(folder, acl, true)
               ? 0
               : 1;
  });
}

// A team's folder (root's, set-group-id, 2770) holding the job's owner's
// file.
void TeamFolder(PlantedTest& t) {
  const std::string folder = t.Root("team");
  ASSERT_EQ(::mkdir(folder.c_str(), 0770), 0);
  ASSERT_EQ(::chown(folder.c_str(), 0, t.team_->gid()), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 02770), 0);
  PlantedTest::As(*t.owner_, [&] {
    kttest::WriteFileBytes(folder + "/evil.prn", "older\n");
    return ::chmod((folder + "/evil.prn").c_str(), 0660);
  });
}

// A folder an administrator gave to an account, in a folder only root
// writes, holding that account's file; the job is that account's.
void GivenFolder(PlantedTest& t) {
  const std::string folder = t.Root("srv/invoices");
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(t.Root("srv").c_str(), 0755), 0);
  ASSERT_EQ(::chown(folder.c_str(), t.billing_->uid(), t.billing_->gid()), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);
  PlantedTest::As(*t.billing_, [&] {
    kttest::WriteFileBytes(folder + "/evil.prn", "older\n");
    return ::chmod((folder + "/evil.prn").c_str(), 0640);
  });
  t.SetOwner(t.billing_.get());
}

// The same folder, and a job of another account, which may not write it.
void GivenFolderOthersJob(PlantedTest& t) {
  GivenFolder(t);
  t.SetOwner(t.owner_.get());
}

// The job's owner's own folder at its "?UN?" name in the drop folder.
void OwnersFolder(PlantedTest& t) {
  const std::string folder = t.drop_ + "/" + t.owner_->name();
  PlantedTest::As(*t.owner_, [&] { return ::mkdir(folder.c_str(), 0700); });
}

// A folder every account may write that the planter owns, holding the
// planter's open file at the output's name: the folder's owner is trusted
// there, yet what it put at the name is its choice.
void SharedFolderOwnersFile(PlantedTest& t) {
  const std::string folder = t.Root("planters");
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chown(folder.c_str(), t.planter_->uid(), t.planter_->gid()), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  PlantedTest::As(*t.planter_, [&] {
    kttest::WriteFileBytes(folder + "/evil.prn", "planted\n");
    return ::chmod((folder + "/evil.prn").c_str(), 0666);
  });
}

// A link and a FIFO of the planter's at the output's name.
void PlantLink(PlantedTest& t) {
  PlantedTest::As(*t.planter_,
                  [&] { return ::symlink(t.secret_.c_str(), (t.drop_ + "/evil.prn").c_str()); });
}
void PlantFifo(PlantedTest& t) {
  PlantedTest::As(*t.planter_, [&] { return ::mkfifo((t.drop_ + "/evil.prn").c_str(), 0666); });
}

// The planter's own job first: a job of the planter's written over a file
// it planted with mode 0666 at the name the next job uses, so that any
// access the output takes from the file it replaces is the planter's
// choice.
void PlantersOwnJobFirst(PlantedTest& t) {
  PlantOpenFile(t);
  EXPECT_EQ(t.WriteAs(t.planter_.get(), "the planter's own job\n", L"@/drop/evil.prn", false, true),
            "");
}

// The same through a port that is the path.
void PlantersOwnJobThroughThePort(PlantedTest& t) {
  PlantOpenFile(t);
  EXPECT_EQ(t.PrintToPort(t.drop_ + "/evil.prn", *t.planter_, "the planter's own job\n"), L"");
}

// The planter's own job to a name of its own in a folder every account may
// write (not sticky), renamed by the planter to the name of the next job.
void PlantersOwnJobRenamed(PlantedTest& t) {
  const std::string mine = t.drop_ + "/mine.prn";
  PlantedTest::As(*t.planter_, [&] {
    kttest::WriteFileBytes(mine, "planted\n");
    return ::chmod(mine.c_str(), 0666);
  });
  EXPECT_EQ(t.WriteAs(t.planter_.get(), "the planter's own job\n", L"@/drop/mine.prn", false, true),
            "");
  PlantedTest::As(*t.planter_,
                  [&] { return ::rename(mine.c_str(), (t.drop_ + "/evil.prn").c_str()); });
}

// A root-only file that a hard link at the output's name leads to. The
// link is made by root, standing in for the account that owns the folder
// (the kernel lets an account link a file it cannot write where
// fs.protected_hardlinks is 0).
void LinkRootsFileAs(PlantedTest& t, const std::string& link) {
  const std::string roots = t.Root("roots.log");
  kttest::WriteFileBytes(roots, "root's own\n");
  ASSERT_EQ(::chmod(roots.c_str(), 0644), 0);
  fs::remove(link);
  ASSERT_EQ(::link(roots.c_str(), link.c_str()), 0);
}
void HardLinkInGivenFolder(PlantedTest& t);
void HardLinkInOwnersFolder(PlantedTest& t);

// A link of root's to the root-only folder, hard-linked into a sticky drop
// folder, where it looks like a link only root could have put there.
void HardLinkedRootsLink(PlantedTest& t) {
  ASSERT_EQ(::chmod(t.drop_.c_str(), 01777), 0);
  const std::string roots_link = t.Root("roots-link");
  ASSERT_EQ(::symlink(t.private_.c_str(), roots_link.c_str()), 0);
  ASSERT_EQ(::linkat(AT_FDCWD, roots_link.c_str(), AT_FDCWD, (t.drop_ + "/sub").c_str(), 0), 0);
}

const PlacedOutput kPlacedOutputs[] = {
    // What another account planted lends the output nothing.
    {"SetIdFileMoved", PlantSetIdFile, Way::kMove, "drop/?DN?.prn",
     Outcome::kWritten},
    {"SetIdFileCopied", PlantSetIdFile, Way::kCopy, "drop/?DN?.prn",
     Outcome::kWritten},
    {"SetIdFileAppended", PlantSetIdFile, Way::kAppend,
     "drop/?DN?.prn", Outcome::kRefused},
    {"OpenFileMoved", PlantOpenFile, Way::kMove, "drop/?DN?.prn",
     Outcome::kWritten},
    {"OpenFileCopied", PlantOpenFile, Way::kCopy, "drop/?DN?.prn",
     Outcome::kWritten},
    {"OpenFileAppended", PlantOpenFile, Way::kAppend,
     "drop/?DN?.prn", Outcome::kRefused},
    {"AclFileMoved", PlantFileWithAcl, Way::kMove, "drop/?DN?.prn", Outcome::kWritten},
    {"AclFileCopied", PlantFileWithAcl, Way::kCopy, "drop/?DN?.prn", Outcome::kWritten},
    {"AclFileAppended", PlantFileWithAcl, Way::kAppend, "drop/?DN?.prn", Outcome::kRefused},
    {"HardLinkToRootsFileMoved", PlantHardLink, Way::kMove, "drop/?DN?.prn", Outcome::kWritten},
    {"HardLinkToRootsFileCopied", PlantHardLink, Way::kCopy, "drop/?DN?.prn", Outcome::kWritten},
    {"HardLinkToRootsFileAppended", PlantHardLink, Way::kAppend, "drop/?DN?.prn",
     Outcome::kRefused},
    {"SharedFolderOwnersFileMoved", SharedFolderOwnersFile, Way::kMove, "planters/?DN?.prn",
     Outcome::kWritten},
    {"SharedFolderOwnersFileCopied", SharedFolderOwnersFile, Way::kCopy, "planters/?DN?.prn",
     Outcome::kWritten},
    {"SharedFolderOwnersFileAppended", SharedFolderOwnersFile, Way::kAppend, "planters/?DN?.prn",
     Outcome::kRefused},
    // A folder another account made first is not entered.
    {"OthersUnFolderMoved", PlantOthersUnFolder, Way::kMove,
     "drop/?UN?/?DN?.prn", Outcome::kRefused},
    {"OthersUnFolderCopied", PlantOthersUnFolder, Way::kCopy,
     "drop/?UN?/?DN?.prn", Outcome::kRefused},
    {"OthersUnFolderAppended", PlantOthersUnFolder,
     Way::kAppend, "drop/?UN?/?DN?.prn", Outcome::kRefused},
    {"FolderWithDefaultAclMoved", PlantFolderWithDefaultAcl, Way::kMove, "drop/shared/?DN?.prn",
     Outcome::kRefused},
    {"FolderWithDefaultAclCopied", PlantFolderWithDefaultAcl, Way::kCopy, "drop/shared/?DN?.prn",
     Outcome::kRefused},
    {"FolderWithDefaultAclAppended", PlantFolderWithDefaultAcl, Way::kAppend,
     "drop/shared/?DN?.prn", Outcome::kRefused},
    {"DistillerPdfInOthersUnFolder", PlantOthersUnFolder,
     Way::kDistill, "drop/?UN?/?SN?.PDF", Outcome::kRefused},
    {"DistillerPdfInFolderWithDefaultAcl", PlantFolderWithDefaultAcl, Way::kDistill,
     "drop/shared/?SN?.PDF", Outcome::kRefused},
    {"PortOverAPlantedFile", PlantOpenFile, Way::kPort,
     "drop/evil.prn", Outcome::kWritten},
    {"PortThroughAPlantedFolder", PlantSubFolder, Way::kPort,
     "drop/sub/out.prn", Outcome::kRefused},
    // Places that an administrator or the job's owner prepared keep working.
    {"TeamFolderMoved", TeamFolder, Way::kMove, "team/?DN?.prn", Outcome::kWritten},
    {"TeamFolderCopied", TeamFolder, Way::kCopy, "team/?DN?.prn", Outcome::kWritten},
    {"TeamFolderAppended", TeamFolder, Way::kAppend, "team/?DN?.prn", Outcome::kWritten},
    {"GivenFolderMoved", GivenFolder, Way::kMove, "srv/invoices/?DN?.prn", Outcome::kWritten},
    {"GivenFolderCopied", GivenFolder, Way::kCopy, "srv/invoices/?DN?.prn", Outcome::kWritten},
    {"GivenFolderAppended", GivenFolder, Way::kAppend, "srv/invoices/?DN?.prn", Outcome::kWritten},
    {"GivenFolderOthersJobMoved", GivenFolderOthersJob, Way::kMove, "srv/invoices/?DN?.prn",
     Outcome::kRefused},
    {"GivenFolderOthersJobCopied", GivenFolderOthersJob, Way::kCopy, "srv/invoices/?DN?.prn",
     Outcome::kRefused},
    {"OwnersUnFolderMoved", OwnersFolder, Way::kMove, "drop/?UN?/?DN?.prn", Outcome::kWritten},
    {"OwnersUnFolderCopied", OwnersFolder, Way::kCopy, "drop/?UN?/?DN?.prn", Outcome::kWritten},
    {"OwnersUnFolderAppended", OwnersFolder, Way::kAppend, "drop/?UN?/?DN?.prn",
     Outcome::kWritten},
    {"DistillerPdfInOwnersUnFolder", OwnersFolder, Way::kDistill, "drop/?UN?/?SN?.PDF",
     Outcome::kWritten},
    {"PortWithNothingPlanted", NothingPlanted, Way::kPort, "drop/out.prn", Outcome::kWritten},
    // A file the planter's own job wrote lends the next job nothing.
    {"PlantersOwnJobThenMoved", PlantersOwnJobFirst, Way::kMove, "drop/?DN?.prn",
     Outcome::kWritten},
    {"PlantersOwnJobThenCopied", PlantersOwnJobFirst, Way::kCopy, "drop/?DN?.prn",
     Outcome::kWritten},
    {"PlantersOwnJobThenAppended", PlantersOwnJobFirst, Way::kAppend, "drop/?DN?.prn",
     Outcome::kRefused},
    {"PlantersOwnJobThenThePort", PlantersOwnJobThroughThePort, Way::kPort, "drop/evil.prn",
     Outcome::kWritten},
    {"PlantersOwnJobRenamedThenMoved", PlantersOwnJobRenamed, Way::kMove, "drop/?DN?.prn",
     Outcome::kWritten},
    // A hard link is never written in place wherever an ordinary account
    // may write, its own folder too.
    {"HardLinkInGivenFolderCopied", HardLinkInGivenFolder, Way::kCopy, "srv/invoices/?DN?.prn",
     Outcome::kWritten},
    {"HardLinkInGivenFolderAppended", HardLinkInGivenFolder, Way::kAppend,
     "srv/invoices/?DN?.prn", Outcome::kRefused},
    {"HardLinkInOwnersUnFolderCopied", HardLinkInOwnersFolder, Way::kCopy, "drop/?UN?/?DN?.prn",
     Outcome::kWritten},
    {"HardLinkInOwnersUnFolderAppended", HardLinkInOwnersFolder, Way::kAppend,
     "drop/?UN?/?DN?.prn", Outcome::kRefused},
    {"HardLinkedRootsLinkCopied", HardLinkedRootsLink, Way::kCopy, "drop/sub/?DN?.prn",
     Outcome::kRefused},
    {"HardLinkedRootsLinkAppended", HardLinkedRootsLink, Way::kAppend, "drop/sub/?DN?.prn",
     Outcome::kRefused},
    // A planted link or FIFO is replaced, never followed nor refused.
    {"PlantedLinkMoved", PlantLink, Way::kMove, "drop/?DN?.prn", Outcome::kWritten},
    {"PlantedLinkCopied", PlantLink, Way::kCopy, "drop/?DN?.prn", Outcome::kWritten},
    {"PlantedFifoMoved", PlantFifo, Way::kMove, "drop/?DN?.prn", Outcome::kWritten},
    {"PlantedFifoCopied", PlantFifo, Way::kCopy, "drop/?DN?.prn", Outcome::kWritten},
};

void HardLinkInGivenFolder(PlantedTest& t) {
  GivenFolder(t);
  LinkRootsFileAs(t, t.Root("srv/invoices/evil.prn"));
}
void HardLinkInOwnersFolder(PlantedTest& t) {
  OwnersFolder(t);
  LinkRootsFileAs(t, t.drop_ + "/" + t.owner_->name() + "/evil.prn");
}

void PrintTo(const PlacedOutput& output, std::ostream* out) { *out << output.name; }

class PlacedOutputTest : public PlantedTest, public ::testing::WithParamInterface<PlacedOutput> {
 public:
  // The path with the job's fields in it.
  std::string Expanded(std::string path) const {
    for (const auto& [token, value] :
         {std::pair<std::string, std::string>{"?UN?", owner_->name()}, {"?DN?", "evil"},
          {"?SN?", "42"}}) {
      for (std::size_t at; (at = path.find(token)) != std::string::npos;) {
        path.replace(at, token.size(), value);
      }
    }
    return root_.File(path);
  }

  // Runs the Write File or the Distiller; the failure's text and code, or
  // empty.
  std::string RunAction(const std::string& path) {
    return FailureOf([&] {
      const std::wstring wide = platform::FromUtf8(root_.File(path));
      if (GetParam().way == Way::kDistill) {
        Distiller action;
        action.SetPath(wide);
        action.SetTimeout(60);
        action.Run(job(), false);
      } else {
        Write(wide, GetParam().way == Way::kAppend, GetParam().way == Way::kMove);
      }
    });
  }
};

TEST_P(PlacedOutputTest, TakesNothingFromWhatAnotherAccountPlanted) {
  const PlacedOutput& c = GetParam();
  if (c.way == Way::kDistill && GhostscriptPath().empty()) {
    GTEST_SKIP() << "Ghostscript is not installed";
  }
  if (c.way == Way::kPort) {
    ASSERT_TRUE(kttest::sp::StartSpooler());
  }
  c.prepare(*this);
  if (HasFatalFailure()) return;
  const std::string output = Expanded(c.path);
  // Read only from a regular file: a planted FIFO would hold the read.
  const std::string before =
      fs::is_regular_file(fs::symlink_status(output)) ? kttest::ReadFileBytes(output) : "";

  if (c.way == Way::kPort) {
    const std::wstring status = PrintToPort(output, *owner_, kJobData);
    if (c.outcome == Outcome::kRefused) {
      EXPECT_EQ(status, L"Cannot write the output file; refused " +
                            platform::FromUtf8(drop_ + "/sub, owned by " + planter_->name() +
                                               ": it belongs to another account, in a folder "
                                               "others may write"));
      // The printer goes on: with the place an administrator's, one every
      // account may write, the next job goes out.
      const std::string place = fs::path(output).parent_path();
      fs::remove_all(place);
      fs::create_directories(place);
      ASSERT_EQ(::chmod(place.c_str(), 01777), 0);
      EXPECT_EQ(PrintToPort(output, *owner_, kJobData), L"");
      EXPECT_EQ(kttest::ReadFileBytes(output), kJobData);
    } else {
      EXPECT_EQ(status, L"");
      EXPECT_EQ(kttest::ReadFileBytes(output), kJobData);
    }
  } else {
    const std::string failure = RunAction(c.path);
    if (c.outcome == Outcome::kWritten) {
      EXPECT_EQ(failure, "");
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(output))) << "no output was made";
      if (c.way == Way::kDistill) {
        EXPECT_EQ(kttest::ReadFileBytes(output).rfind("%PDF", 0), 0u);
      } else {
        EXPECT_EQ(kttest::ReadFileBytes(output), (c.way == Way::kAppend ? before : "") + kJobData);
      }
    } else if (c.way != Way::kDistill) {
      ExpectAccessDenied(failure, c.way == Way::kAppend);
    } else {
      EXPECT_NE(failure, "") << "the Distiller made its PDF";
      EXPECT_FALSE(fs::exists(output));
    }
  }
  // What the planter or an administrator made stays theirs, with its
  // contents: a team's file and a given folder's keep their group.
  if (c.prepare == TeamFolder) {
    struct stat st {};
    ASSERT_EQ(::stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, team_->gid());
  }
  if (fs::exists(root_.File("roots.log"))) {
    EXPECT_EQ(kttest::ReadFileBytes(root_.File("roots.log")), "root's own\n");
  }
  EXPECT_EQ(SpecialFiles({output}), std::vector<std::string>{}) << "a set-id output";
  EXPECT_FALSE(PlanterReadsTheJob({output})) << "the planter reads the job";
  ExpectRootsFilesUntouched();
}

INSTANTIATE_TEST_SUITE_P(Places, PlacedOutputTest, ::testing::ValuesIn(kPlacedOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Refusals ------------------------------------------------------------

// Each refusal adds one line beside the action's own: what it refused
// (the folder or file as the path names it), whose it is, and why.
TEST_F(PlantedTest, ARefusalSaysWhatWasRefusedWhoseAndWhy) {
  const std::string planter = planter_->name();
  const std::string file = drop_ + "/evil.prn";
  const struct {
    const char* what;
    void (*prepare)(PlantedTest& t);
    const wchar_t* path;
    bool append;
    std::string line;
  } cases[] = {
      {"an untrusted folder", PlantSubFolder, L"@/drop/sub/?DN?.prn", false,
       drop_ + "/sub, owned by " + planter +
           ": it belongs to another account, in a folder others may write"},
      {"a hard link", PlantHardLink, L"@/drop/?DN?.prn", true,
       file + ", owned by root: it has more than one link"},
      {"a link", [](PlantedTest& t) { t.As(*t.planter_, [&] {
         return ::symlink(t.private_.c_str(), (t.drop_ + "/sub").c_str()); }); },
       L"@/drop/sub/?DN?.prn", false, drop_ + "/sub, owned by " + planter +
           ": it is a link that another account made"},
      {"a read-only file", [](PlantedTest& t) { PlantFile(t, 0444); }, L"@/drop/?DN?.prn", false,
       file + ", owned by " + planter + ": it is read-only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare(*this);
    const std::size_t before = LogTexts().size();
    ExpectAccessDenied(FailureOf([&] { Write(c.path, c.append, false); }), c.append);
    const std::vector<std::string> log = LogTexts();
    ASSERT_GT(log.size(), before);
    EXPECT_EQ(log.back(), "[Error]Refused " + c.line);
    EXPECT_EQ(std::count_if(log.begin() + static_cast<std::ptrdiff_t>(before), log.end(),
                            [](const std::string& line) { return line.starts_with("[Error]Refused "); }),
              1);
    fs::remove_all(drop_);
    fs::create_directories(drop_);
    ASSERT_EQ(::chmod(drop_.c_str(), 0777), 0);
    fs::remove(Root("roots.log"));
  }
}

// The refused file's name comes from the job: its controls reach the
// refusal line escaped.
TEST_F(PlantedTest, ARefusalLineShowsTheNameAsText) {
  SetJobText(job(), &Ijob::put_DocumentName, L"evil\x85\x9b\x2028\x7f");
  const std::string file = drop_ + "/evil\xc2\x85\xc2\x9b\xe2\x80\xa8\x7f.prn";
  As(*planter_, [&] {
    kttest::WriteFileBytes(file, "planted\n");
    return ::chmod(file.c_str(), 0444);
  });
  ExpectAccessDenied(FailureOf([&] { Write(L"@/drop/?DN?.prn", false, false); }), false);
  EXPECT_EQ(LogTexts().back(), "[Error]Refused " + drop_ + "/evil\\u0085\\u009B\\u2028\\x7F.prn, owned by " +
                                   planter_->name() + ": it is read-only");
  EXPECT_EQ(kttest::ReadFileBytes(file), "planted\n");
}

// The last rename over an output's name, root's, refused too (a file made
// immutable at the name, which no one replaces): the refusal has its line.
TEST_F(PlantedTest, ARefusedLastRenameSaysSo) {
  ASSERT_EQ(::chmod(drop_.c_str(), 01777), 0);
  PlantFile(*this, 0666);
  const std::string file = drop_ + "/evil.prn";
  const auto set_immutable = [&](bool on) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    const bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                      (flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL,
                       ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) ::close(fd);
    return done;
  };
  if (!set_immutable(true)) GTEST_SKIP() << "the file system keeps no immutable flag";
  for (const bool is_last : {false, true}) {
    SCOPED_TRACE(is_last ? "moved" : "copied");
    ExpectAccessDenied(WriteAs(owner_.get(), kJobData, L"@/drop/?DN?.prn", false, is_last), false);
    EXPECT_EQ(LogTexts().back(),
              "[Error]Refused " + file + ", owned by " + planter_->name() + ": it could not be replaced");
  }
  EXPECT_TRUE(set_immutable(false));
  EXPECT_EQ(kttest::ReadFileBytes(file), "planted\n");
}

// --- Places users and administrators set up -----------------------------

// A user's job into a folder the user may write: its home, a sticky
// folder all write (/tmp), and a "?UN?" folder the service makes for it
// in a sticky drop folder. The output is the user's own: the user reads
// and deletes it; the other account, of the same primary group, reads
// nothing.
TEST_F(PlantedTest, AUsersOutputIsItsOwnWhereItMayWrite) {
  const std::string home = Root("home/" + owner_->name());
  fs::create_directories(home);
  ASSERT_EQ(::chmod(Root("home").c_str(), 0755), 0);
  ASSERT_EQ(::chown(home.c_str(), owner_->uid(), owner_->gid()), 0);
  ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
  const std::string tmp = Root("tmp");
  fs::create_directories(tmp);
  ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(drop_.c_str(), 01777), 0);
  const struct {
    const char* where;
    std::wstring path;
    std::string output;
  } cases[] = {
      {"home", L"@/home/?UN?/?DN?.prn", home + "/evil.prn"},
      {"tmp", L"@/tmp/?DN?.prn", tmp + "/evil.prn"},
      {"?UN? in a sticky drop", L"@/drop/?UN?/?DN?.prn", drop_ + "/" + owner_->name() + "/evil.prn"},
      {"a folder made in its home", L"@/home/?UN?/Prints/?SN?.prn", home + "/Prints/42.prn"},
  };
  for (const auto& c : cases) {
    for (const Writing& w : kWritings) {
      SCOPED_TRACE(std::string(c.where) + ", " + w.name);
      ASSERT_EQ(WriteAs(owner_.get(), kJobData, c.path, w.append, w.is_last), "");
      struct stat st {};
      ASSERT_EQ(::stat(c.output.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, owner_->uid());
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_TRUE(Reads(*owner_, c.output)) << "the user cannot read its output";
      EXPECT_FALSE(Reads(*planter_, c.output)) << "another user reads it";
      EXPECT_FALSE(PlanterReadsTheJob({c.output}));
      EXPECT_TRUE(Deletes(*owner_, c.output)) << "the user cannot delete its output";
    }
  }
  // The folders made for it are the user's, which it removes.
  for (const std::string& made : {drop_ + "/" + owner_->name(), home + "/Prints"}) {
    SCOPED_TRACE(made);
    struct stat folder {};
    ASSERT_EQ(::stat(made.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_uid, owner_->uid());
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(owner_->RunFunction([&] { return ::rmdir(made.c_str()); }), 0);
  }
}

// Two accounts' jobs to one folder the service makes for a document in a
// sticky drop: the folder is like the drop (root's, 1777), both are
// delivered, whoever came first, and each reads its own output, neither the
// other's.
TEST_F(PlantedTest, TwoAccountsJobsShareAFolderTheServiceMade) {
  ASSERT_EQ(::chmod(drop_.c_str(), 01777), 0);
  for (const kttest::LocalAccount* who : {planter_.get(), owner_.get()}) {
    SCOPED_TRACE(who->name());
    EXPECT_EQ(WriteAs(who, "data of " + who->name(), L"@/drop/?DY?/?UN?.prn", false, true), "");
  }
  struct stat folder {};
  ASSERT_EQ(::stat((drop_ + "/evil").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_uid, 0u);
  EXPECT_EQ(folder.st_mode & 07777, 01777u);
  for (const kttest::LocalAccount* who : {planter_.get(), owner_.get()}) {
    const std::string output = drop_ + "/evil/" + who->name() + ".prn";
    EXPECT_EQ(kttest::ReadFileBytes(output), "data of " + who->name());
    EXPECT_TRUE(Opens(*who, output)) << who->name();
    const kttest::LocalAccount& other = who == owner_.get() ? *planter_ : *owner_;
    EXPECT_FALSE(Opens(other, output)) << other.name() << " reads " << who->name() << "'s output";
  }
}

// A team's folder (2770, set-group-id) where a member made a subfolder the
// team writes and a file the team appends to: every member's job is
// delivered there and read by the members; an account outside the team
// reads nothing.
TEST_F(PlantedTest, TeamMembersWriteWhereMembersMadeThingsAndOnlyTheyRead) {
  const std::string team = Root("team");
  ASSERT_EQ(::mkdir(team.c_str(), 0770), 0);
  ASSERT_EQ(::chown(team.c_str(), 0, team_->gid()), 0);
  ASSERT_EQ(::chmod(team.c_str(), 02770), 0);
  const std::string sub = team + "/sub";
  const std::string shared_log = sub + "/log.prn";
  As(*mate_, [&] {
    if (::mkdir(sub.c_str(), 0775) != 0 || ::chmod(sub.c_str(), 02775) != 0) return 1;
    kttest::WriteFileBytes(shared_log, "the team's log\n");
    return ::chmod(shared_log.c_str(), 0664);
  });
  std::string appended = "the team's log\n";
  for (const kttest::LocalAccount* who : {owner_.get(), mate_.get()}) {
    SCOPED_TRACE(who->name());
    EXPECT_EQ(WriteAs(who, kJobData, L"@/team/sub/?UN?.prn", false, true), "");
    EXPECT_EQ(WriteAs(who, kJobData, L"@/team/sub/log.prn", true, false), "");
    appended += kJobData;
    const std::string output = sub + "/" + who->name() + ".prn";
    EXPECT_EQ(kttest::ReadFileBytes(output), kJobData);
    for (const kttest::LocalAccount* member : {owner_.get(), mate_.get()}) {
      EXPECT_TRUE(Reads(*member, output)) << member->name() << " cannot read it";
    }
    EXPECT_FALSE(Reads(*planter_, output)) << "an account outside the team reads it";
  }
  EXPECT_EQ(kttest::ReadFileBytes(shared_log), appended);
  EXPECT_FALSE(Reads(*planter_, shared_log));
}

// Jobs of two accounts joined by Accumulate make one output that is
// neither account's: neither reads it.
TEST_F(PlantedTest, AJobJoinedFromTwoAccountsIsNeitherAccounts) {
  platform::InitializeRoot();
  ASSERT_EQ(::chmod(drop_.c_str(), 01777), 0);
  auto accumulate = std::make_shared<Accumulate>();
  accumulate->SetFileSizeTriggerEnabled(true);
  accumulate->SetFileSize(2);
  auto write = std::make_shared<WriteFileOut>();
  write->SetPath(platform::FromUtf8(drop_ + "/joined.prn"));
  accumulate->children().Add(write);
  for (const kttest::LocalAccount* who : {planter_.get(), owner_.get()}) {
    kttest::WriteFileBytes(spool_, kJobData);
    SetOwner(who);
    SetJobLong(job(), &Ijob::put_TotalPages, 1);
    SetJobLong(job(), &Ijob::put_Copies, 1);
    accumulate->Run(job(), false);
  }
  const std::string output = drop_ + "/joined.prn";
  ASSERT_EQ(kttest::ReadFileBytes(output), kJobData + kJobData);
  EXPECT_FALSE(Reads(*planter_, output));
  EXPECT_FALSE(Reads(*owner_, output));
}

// An administrator's job to the archive (the root's folder of the
// administrators' group, set-group-id) is root's, for the group.
TEST_F(PlantedTest, AnAdministratorsJobToTheArchiveIsForTheAdministrators) {
  kttest::LocalGroup admins("ktadmins");
  kttest::LocalAccount::Options member;
  member.primary_group = users_->name();
  member.groups = {admins.name()};
  kttest::LocalAccount admin("ktadmin", member);
  if (!admins.made() || !admin.made()) GTEST_SKIP() << "cannot make the administrators";
  const kttest::ScopedEnvironment group_setting("KESTRUNE_ADMIN_GROUP", admins.name());
  const std::string archive = Root("archive");
  ASSERT_EQ(::mkdir(archive.c_str(), 0770), 0);
  ASSERT_EQ(::chown(archive.c_str(), 0, admins.gid()), 0);
  ASSERT_EQ(::chmod(archive.c_str(), 02770), 0);
  for (const Writing& w : kWritings) {
    SCOPED_TRACE(w.name);
    ASSERT_EQ(WriteAs(&admin, kJobData, L"@/archive/?SN?.prn", w.append, w.is_last), "");
    struct stat st {};
    ASSERT_EQ(::stat((archive + "/42.prn").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, admins.gid());
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    fs::remove(archive + "/42.prn");
  }
}

// --- An account's own folder --------------------------------------------

// What an account controls on an output's way (its own "?UN?" folder in a
// sticky drop) lends no other job anything: whatever it sets up there, its
// jobs write there as itself, so nothing in it is root's for it to carry
// into the drop as a trusted file or folder.
TEST_F(PlantedTest, AnAccountsOwnFolderLendsOtherJobsNothing) {
  ASSERT_EQ(::chmod(drop_.c_str(), 01777), 0);
  const std::string mine = drop_ + "/" + planter_->name();
  ASSERT_EQ(WriteAs(planter_.get(), "first\n", L"@/drop/?UN?/first.prn", false, true), "");
  struct stat st {};
  ASSERT_EQ(::stat(mine.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, planter_->uid());

  // A default ACL that opens what is made there to everyone, and its own
  // write taken away: its job is refused as itself, and makes nothing.
  const std::string open_to_all = kttest::AclBytes(
      {{AclEntry::kOwner, 6}, {AclEntry::kUser, 6, planter_->uid()}, {AclEntry::kOwningGroup, 0},
       {AclEntry::kMask, 6}, {AclEntry::kOthers, 6}});
  As(*planter_, [&] {
    return kttest::SetAcl(mine, open_to_all, true) && ::chmod(mine.c_str(), 0500) == 0 ? 0 : 1;
  });
  for (const Writing& w : kWritings) {
    SCOPED_TRACE(w.name);
    const std::size_t before = LogTexts().size();
    ExpectAccessDenied(WriteAs(planter_.get(), kJobData, L"@/drop/?UN?/?DN?.prn", w.append, w.is_last),
                       w.append);
    const std::vector<std::string> log = LogTexts();
    ASSERT_GT(log.size(), before);
    EXPECT_EQ(log.back(), "[Error]Refused " + mine + ", owned by " + planter_->name() +
                              ": it may not be entered or written by the account the job belongs to");
    EXPECT_FALSE(fs::exists(mine + "/evil.prn"));
  }
  As(*planter_, [&] { return ::chmod(mine.c_str(), 0700); });

  // A file of its own there, open to all, that its job's move keeps, then
  // moved into the drop at the name another account's job writes: that
  // account's append is refused, and its copy is a new file of its own.
  As(*planter_, [&] {
    kttest::WriteFileBytes(mine + "/evil.prn", "planted\n");
    return ::chmod((mine + "/evil.prn").c_str(), 0666);
  });
  ASSERT_EQ(WriteAs(planter_.get(), "the planter's job\n", L"@/drop/?UN?/?DN?.prn", false, true), "");
  As(*planter_, [&] { return ::rename((mine + "/evil.prn").c_str(), (drop_ + "/evil.prn").c_str()); });
  ExpectAccessDenied(WriteAs(owner_.get(), kJobData, L"@/drop/?DN?.prn", true, false), true);
  EXPECT_EQ(WriteAs(owner_.get(), kJobData, L"@/drop/?DN?.prn", false, false), "");
  ASSERT_EQ(::stat((drop_ + "/evil.prn").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, owner_->uid());

  // A folder its job made in its own folder, moved into the drop as the
  // next account's "?UN?" folder before that account's first job: that
  // job refuses it.
  ASSERT_EQ(WriteAs(planter_.get(), "x", L"@/drop/?UN?/?DN?/x.prn", false, true), "");
  ASSERT_EQ(::stat((mine + "/evil").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, planter_->uid());
  As(*planter_, [&] {
    return ::rename((mine + "/evil").c_str(), (drop_ + "/" + owner_->name()).c_str());
  });
  ExpectAccessDenied(WriteAs(owner_.get(), kJobData, L"@/drop/?UN?/?DN?.prn", false, true), false);
  EXPECT_FALSE(PlanterReadsTheJob({}));
}

// Another account's files moved into an account's own folder are not
// written for it: a team-mate's private file and root's log, taken out of
// the team's folder, appended to and copied over by its jobs, and moved
// back, are unchanged, and each refusal says why.
TEST_F(PlantedTest, OthersFilesMovedIntoAnAccountsFolderAreNotWrittenForIt) {
  ASSERT_EQ(::chmod(drop_.c_str(), 01777), 0);
  const std::string team = Root("team");
  ASSERT_EQ(::mkdir(team.c_str(), 0770), 0);
  ASSERT_EQ(::chown(team.c_str(), 0, team_->gid()), 0);
  ASSERT_EQ(::chmod(team.c_str(), 02770), 0);
  As(*mate_, [&] {
    kttest::WriteFileBytes(team + "/mate.prn", "the mate's own\n");
    return ::chmod((team + "/mate.prn").c_str(), 0600);
  });
  kttest::WriteFileBytes(team + "/root.log", "root's log\n");
  ASSERT_EQ(::chown((team + "/root.log").c_str(), 0, team_->gid()), 0);
  ASSERT_EQ(::chmod((team + "/root.log").c_str(), 0640), 0);
  const struct {
    const char* name;
    const kttest::LocalAccount* owner;
    const char* text;
    mode_t mode;
  } files[] = {{"mate.prn", mate_.get(), "the mate's own\n", 0600},
               {"root.log", nullptr, "root's log\n", 0640}};

  const std::string mine = drop_ + "/" + owner_->name();
  As(*owner_, [&] {
    if (::mkdir(mine.c_str(), 0700) != 0) return 1;
    for (const auto& f : files) {
      if (::rename((team + "/" + f.name).c_str(), (mine + "/" + f.name).c_str()) != 0) return 1;
    }
    return 0;
  });
  for (const auto& f : files) {
    for (const bool append : {true, false}) {
      SCOPED_TRACE(std::string(f.name) + (append ? ", appended" : ", copied"));
      const std::size_t before = LogTexts().size();
      ExpectAccessDenied(WriteAs(owner_.get(), kJobData,
                                 L"@/drop/?UN?/" + platform::FromUtf8(f.name), append, false),
                         append);
      const std::vector<std::string> log = LogTexts();
      ASSERT_GT(log.size(), before);
      EXPECT_EQ(log.back(), "[Error]Refused " + mine + "/" + f.name + ", owned by " +
                                (f.owner != nullptr ? f.owner->name() : "root") +
                                ": it belongs to another account");
    }
  }
  As(*owner_, [&] {
    for (const auto& f : files) {
      if (::rename((mine + "/" + f.name).c_str(), (team + "/" + f.name).c_str()) != 0) return 1;
    }
    return 0;
  });
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = team + "/" + f.name;
    EXPECT_EQ(kttest::ReadFileBytes(path), f.text);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, f.owner != nullptr ? f.owner->uid() : 0u);
    EXPECT_EQ(st.st_mode & 07777, f.mode);
  }
}

// How long each race below runs: a few seconds in the test run, as long as
// KESTRUNE_RACE_SECONDS says when it is run by hand.
std::chrono::seconds RaceTime() {
  const char* seconds = std::getenv("KESTRUNE_RACE_SECONDS");
  return std::chrono::seconds(seconds != nullptr ? std::max(1, std::atoi(seconds)) : 2);
}

// An account swaps what lies in its own "?UN?" folder as fast as it can
// while its jobs append to and copy over a name there: a hard link to a
// root-only file and to another account's file, a link to each, and the
// folder itself swapped for a link to a root-only folder. Written as the
// account, its jobs reach none of them.
TEST_F(PlantedTest, SwapsInAnAccountsOwnFolderReachNoOneElsesFile) {
  ASSERT_EQ(::chmod(drop_.c_str(), 01777), 0);
  const std::string mine = drop_ + "/" + owner_->name();
  const std::string stash = mine + "/.stash";
  const std::string others = Root("others.prn");
  kttest::WriteFileBytes(others, "the planter's own\n");
  ASSERT_EQ(::chown(others.c_str(), planter_->uid(), planter_->gid()), 0);
  ASSERT_EQ(::chmod(others.c_str(), 0666), 0);
  const std::string roots = Root("roots.log");
  kttest::WriteFileBytes(roots, "root's own\n");
  ASSERT_EQ(::chmod(roots.c_str(), 0644), 0);
  As(*owner_, [&] { return ::mkdir(mine.c_str(), 0700) == 0 && ::mkdir(stash.c_str(), 0700) == 0 ? 0 : 1; });
  // Root stands in for the kernel that lets an account link files it may
  // not write (fs.protected_hardlinks=0).
  const std::vector<std::string> plants = {"hard-secret", "hard-roots", "hard-others", "link-secret",
                                           "link-others"};
  ASSERT_EQ(::link(secret_.c_str(), (stash + "/hard-secret").c_str()), 0);
  ASSERT_EQ(::link(roots.c_str(), (stash + "/hard-roots").c_str()), 0);
  ASSERT_EQ(::link(others.c_str(), (stash + "/hard-others").c_str()), 0);
  ASSERT_EQ(::symlink(secret_.c_str(), (stash + "/link-secret").c_str()), 0);
  ASSERT_EQ(::symlink(others.c_str(), (stash + "/link-others").c_str()), 0);

  const std::string stop = Root("stop");
  auto swapper = std::async(std::launch::async, [&] {
    return owner_->RunFunction([&] {
      const std::string target = mine + "/evil.prn";
      const std::string away = drop_ + "/" + owner_->name() + ".real";
      for (unsigned i = 0; ::access(stop.c_str(), F_OK) != 0; ++i) {
        const std::string& plant = plants[i % plants.size()];
        // Into place, and back to the stash, each a rename of its own.
        (void)::rename((stash + "/" + plant).c_str(), target.c_str());
        (void)::rename(target.c_str(), (stash + "/" + plant).c_str());
        if (i % 7 == 0 && ::rename(mine.c_str(), away.c_str()) == 0) {
          (void)::symlink(private_.c_str(), mine.c_str());
          (void)::unlink(mine.c_str());
          (void)::rename(away.c_str(), mine.c_str());
        }
      }
      return 0;
    });
  });
  int jobs = 0;
  for (const auto end = std::chrono::steady_clock::now() + RaceTime();
       std::chrono::steady_clock::now() < end; ++jobs) {
    (void)WriteAs(owner_.get(), kJobData, L"@/drop/?UN?/?DN?.prn", jobs % 2 == 0, false);
  }
  kttest::WriteFileBytes(stop, "");
  EXPECT_EQ(swapper.get(), 0);
  EXPECT_GT(jobs, 0);
  ExpectRootsFilesUntouched();
  EXPECT_EQ(kttest::ReadFileBytes(roots), "root's own\n");
  EXPECT_EQ(kttest::ReadFileBytes(others), "the planter's own\n");
}

// Writing as an account takes the process's dumpable flag away, as every
// change of a thread's ids does; it comes back once no thread acts as one,
// so the service can still write a core file and be looked at.
TEST_F(PlantedTest, TheServiceStaysDumpableAfterAnAccountsOutput) {
  ASSERT_EQ(::prctl(PR_GET_DUMPABLE), 1);
  ASSERT_EQ(::chmod(drop_.c_str(), 01777), 0);
  ASSERT_EQ(WriteAs(owner_.get(), kJobData, L"@/drop/?UN?/?DN?.prn", false, false), "");
  struct stat st {};
  ASSERT_EQ(::stat((drop_ + "/" + owner_->name() + "/evil.prn").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, owner_->uid());
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 1);
}

// Where the kernel cannot say what an account may write, an account's
// output is refused with the reason, said once in the log, never written
// as root instead; root's own jobs go on.
TEST_F(PlantedTest, WithoutTheKernelsAnswerAnAccountsOutputIsRefusedNotRoots) {
  ASSERT_EQ(::chmod(drop_.c_str(), 01777), 0);
  platform::SetKernelAccessCheckForTesting(false);
  const std::string fault =
      "[Error]Outputs of ordinary accounts are refused: they cannot be written as the account the "
      "job belongs to: the kernel cannot tell what an account may write (faccessat2).";
  for (int round = 0; round < 2; ++round) {
    ExpectAccessDenied(WriteAs(owner_.get(), kJobData, L"@/drop/?DN?.prn", false, false), false);
  }
  const std::vector<std::string> log = LogTexts();
  EXPECT_EQ(std::count(log.begin(), log.end(), fault), 1);
  EXPECT_EQ(log.back(), "[Error]Refused " + drop_ + ", owned by root: it cannot be written as the "
                        "account the job belongs to: the kernel cannot tell what an account may "
                        "write (faccessat2)");
  EXPECT_FALSE(fs::exists(drop_ + "/evil.prn"));
  EXPECT_EQ(WriteAs(nullptr, kJobData, L"@/drop/?DN?.prn", false, false), "");
  platform::SetKernelAccessCheckForTesting(true);
}

// --- The Distiller's log ------------------------------------------------

// The Distiller copies the log its bridge wrote, and only that: the
// planter, in a folder every account may write (not sticky), keeps putting
// a log of its own at the log's name while the job's endless PostScript
// holds the bridge. Neither its text nor a sparse log of 48 MiB reaches the
// service's log, and the action ends on time.
TEST_F(PlantedTest, TheDistillerCopiesOnlyTheLogItsBridgeWrote) {
  if (GhostscriptPath().empty()) GTEST_SKIP() << "Ghostscript is not installed";
  constexpr char kPlanted[] = "PLANTED-LOG-LINE\n";
  constexpr off_t kSparse = off_t{48} << 20;
  const struct {
    const char* name;
    off_t size;  // with the planted line at its end
  } logs[] = {{"a log of the planter's", 0}, {"a sparse log of 48 MiB", kSparse}};
  const std::string log = drop_ + "/out.LOG";
  const std::string stop = Root("stop");
  constexpr std::chrono::milliseconds kSecond(100);
  constexpr int kTimeout = 10;
  Distiller::SetSecondForTesting(kSecond);
  for (const auto& planted : logs) {
    SCOPED_TRACE(planted.name);
    fs::remove(stop);
    auto planter = std::async(std::launch::async, [&] {
      return planter_->RunFunction([&] {
        const std::string made = drop_ + "/.planted";
        while (::access(stop.c_str(), F_OK) != 0) {
          struct stat st {};
          if (::lstat(log.c_str(), &st) != 0 || st.st_uid != ::getuid()) {
            const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) return 1;
            const off_t at = planted.size > 0 ? planted.size - off_t{sizeof kPlanted - 1} : 0;
            const bool written = (planted.size == 0 || ::ftruncate(fd, planted.size) == 0) &&
                                 ::pwrite(fd, kPlanted, sizeof kPlanted - 1, at) > 0;
            ::close(fd);
            if (!written || ::rename(made.c_str(), log.c_str()) != 0) return 1;
          }
          ::usleep(10000);
        }
        return 0;
      });
    });
    kttest::WriteFileBytes(spool_, "%!PS\n{} loop\n");
    Distiller action;
    action.SetPath(platform::FromUtf8(drop_ + "/out.pdf"));
    action.SetTimeout(kTimeout);
    const auto start = std::chrono::steady_clock::now();
    const std::string failure = FailureOf([&] { action.Run(job(), false); });
    const auto took = std::chrono::steady_clock::now() - start;
    kttest::WriteFileBytes(stop, "");
    EXPECT_EQ(planter.get(), 0) << "the planter could not plant its log";
    EXPECT_EQ(failure, "Error creating PDF: " + drop_ + "/out.pdf|0");
    for (const std::string& line : LogTexts()) {
      EXPECT_EQ(line.find("PLANTED"), std::string::npos) << line.substr(0, 200);
    }
    // Its time: the wait for the bridge and the wait for the PDF.
    EXPECT_LT(took, 2 * kTimeout * kSecond + std::chrono::seconds(1));
  }
  Distiller::SetSecondForTesting(std::chrono::milliseconds(1000));
}

}  // namespace
