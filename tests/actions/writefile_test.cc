// Write File: the target path from tokens, folder creation, copy or move,
// append, and paths that a job's values cannot reshape.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>

#include "common/actions/actionlist.h"
#include "common/actions/failover.h"
#include "common/actions/writefileout.h"
#include "common/exception.h"
#include "common/jobaccess.h"
#include "platform/text.h"
#include "tests/config/job_fixture.h"
#include "tests/support/acl.h"

namespace {

namespace fs = std::filesystem;

class WriteFileTest : public kttest::JobTest {
 protected:
  void SetUp() override {
    spool_ = root_.File("spool.prn");
    kttest::WriteFileBytes(spool_, "%!PS job data\r\n");
    SetJobText(job(), &Ijob::put_PrintFilePath, platform::FromUtf8(spool_));
    SetJobLong(job(), &Ijob::put_SerialNumber, 42);
  }

  // Runs a Write File action with the path (relative to the root when it
  // starts with "@") and the append flag.
  void Write(const std::wstring& path, bool append, bool is_last) {
    WriteFileOut action;
    action.SetPath(path[0] == L'@' ? platform::FromUtf8(root_.Path()) + path.substr(1) : path);
    action.SetAppend(append);
    action.Run(job(), is_last);
  }

  std::string spool_;
};

TEST_F(WriteFileTest, ExpandsTokensCreatesFoldersAndCopies) {
  Write(L"@/Archive/new/?SN?.prn", false, false);
  EXPECT_EQ(kttest::ReadFileBytes(root_.File("Archive/new/42.prn")), "%!PS job data\r\n");
  EXPECT_TRUE(fs::exists(spool_)) << "a copy leaves the spool file for the next action";
  EXPECT_EQ(LogTexts().back(), "Writing to file://" + root_.File("Archive/new/42.prn"));

  // Backslashes separate folders and "*" is dropped; an existing target is
  // replaced.
  kttest::WriteFileBytes(root_.File("Archive/new/xy.prn"), "older and longer contents");
  Write(L"@\\Archive\\new\\x*y.prn", false, false);
  EXPECT_EQ(kttest::ReadFileBytes(root_.File("Archive/new/xy.prn")), "%!PS job data\r\n");
}

TEST_F(WriteFileTest, LastActionMovesTheSpoolFile) {
  Write(L"@/out/?SN?.prn", false, true);
  EXPECT_EQ(kttest::ReadFileBytes(root_.File("out/42.prn")), "%!PS job data\r\n");
  EXPECT_FALSE(fs::exists(spool_));
}

TEST_F(WriteFileTest, MoveAcrossFileSystemsCopiesThenDeletes) {
  const std::string other = "/dev/shm/kestrune-writefile-" + std::to_string(::getpid()) + ".prn";
  struct stat shm {}, root {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(root_.Path().c_str(), &root) != 0 ||
      shm.st_dev == root.st_dev) {
    GTEST_SKIP() << "no second file system to move across";
  }
  kttest::WriteFileBytes(other, "across");
  SetJobText(job(), &Ijob::put_PrintFilePath, platform::FromUtf8(other));
  Write(L"@/moved.prn", false, true);
  EXPECT_EQ(kttest::ReadFileBytes(root_.File("moved.prn")), "across");
  EXPECT_FALSE(fs::exists(other));
}

TEST_F(WriteFileTest, AppendGrowsOrCreatesTheTarget) {
  Write(L"@/log/all.prn", true, true);
  EXPECT_EQ(kttest::ReadFileBytes(root_.File("log/all.prn")), "%!PS job data\r\n");
  Write(L"@/log/all.prn", true, true);
  EXPECT_EQ(kttest::ReadFileBytes(root_.File("log/all.prn")), "%!PS job data\r\n%!PS job data\r\n");
  EXPECT_TRUE(fs::exists(spool_)) << "isLast plays no part in appending";
  EXPECT_EQ(LogTexts().back(), "Appending to file://" + root_.File("log/all.prn"));
}

// A document name is the sender's text: the controls a file name may hold
// reach the log line that names the file escaped, the file keeps its name.
TEST_F(WriteFileTest, ADocumentNameReachesTheLogAsText) {
  SetJobText(job(), &Ijob::put_DocumentName, L"a\x85" L"b\x9b" L"c\x2028" L"d\x7f" L"e");
  Write(L"@/log/?DN?.prn", true, false);
  EXPECT_EQ(kttest::ReadFileBytes(root_.File("log/a\xc2\x85" "b\xc2\x9b" "c\xe2\x80\xa8" "d\x7f" "e.prn")),
            "%!PS job data\r\n");
  EXPECT_EQ(LogTexts().back(),
            "Appending to file://" + root_.File("log/a\\u0085b\\u009Bc\\u2028d\\x7Fe.prn"));
}

TEST_F(WriteFileTest, JobValuesStayInsideTheConfiguredFolder) {
  SetJobText(job(), &Ijob::put_DocumentName, L"../../etc/x");
  Write(L"@/out/?DN?", false, false);
  EXPECT_EQ(kttest::ReadFileBytes(root_.File("out/_._.._etc_x")), "%!PS job data\r\n");
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root_.Path())) {
    files += entry.is_regular_file() && entry.path().filename() == "x" ? 1 : 0;
  }
  EXPECT_EQ(files, 0u);

  // A "*" that the path cleaning drops cannot turn a value into "..".
  SetJobText(job(), &Ijob::put_DocumentName, L".*.");
  Write(L"@/out/sub/?DN?/?SN?.prn", false, false);
  EXPECT_TRUE(fs::exists(root_.File("out/sub/__/42.prn")));
  EXPECT_FALSE(fs::exists(root_.File("out/42.prn")));
}

TEST_F(WriteFileTest, RelativePathAndWriteFailuresRaise) {
  try {
    Write(L"out/?SN?.prn", false, false);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind(L"Incorrect path format in Write File action (path-", 0), 0u);
  }
  fs::create_directories(root_.File("target.prn"));
  try {
    Write(L"@/target.prn", false, false);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind(L"WriteFile action: Error writing file ", 0), 0u);
    EXPECT_EQ(e.Code(), 0u);
  }
  SetJobText(job(), &Ijob::put_PrintFilePath, platform::FromUtf8(root_.File("missing.prn")));
  EXPECT_THROW(Write(L"@/copy.prn", false, false), Exception);
  EXPECT_THROW(Write(L"@/moved.prn", false, true), Exception);
}

// The spool file is private to the service; the output is not. Whether the
// action copies or moves, the output's mode is the one a copy leaves: a new
// file's under the umask, or the replaced file's.
TEST_F(WriteFileTest, AnOutputHasTheSameModeCopiedOrMoved) {
  const kttest::ScopedFileMask mask(022);
  const struct {
    bool is_last;
    unsigned existing;  // 0: no file there yet
    unsigned expected;
  } cases[] = {{false, 0, 0644}, {true, 0, 0644}, {false, 0640, 0640}, {true, 0640, 0640}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.is_last) + " " + std::to_string(c.existing));
    const std::string target = root_.File("modes/out.prn");
    fs::remove(target);
    if (c.existing != 0) {
      fs::create_directories(root_.File("modes"));
      kttest::WriteFileBytes(target, "older");
      ASSERT_EQ(::chmod(target.c_str(), c.existing), 0);
    }
    kttest::WriteFileBytes(spool_, "%!PS job data\r\n");
    ASSERT_EQ(::chmod(spool_.c_str(), 0600), 0);
    Write(L"@/modes/out.prn", false, c.is_last);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
    EXPECT_EQ(kttest::ReadFileBytes(target), "%!PS job data\r\n");
  }
}

// Who may read an output: its group, mode and access ACL.
struct Access {
  gid_t group;
  unsigned mode;
  std::string acl;
  bool operator==(const Access&) const = default;
};

void PrintTo(const Access& access, std::ostream* out) {
  *out << "group " << access.group << ", mode " << std::oct << access.mode << std::dec << ", "
       << access.acl.size() << " bytes of access ACL";
}

Access AccessOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  std::string acl(256, '\0');
  const ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size());
  acl.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  return {st.st_gid, st.st_mode & 07777u, acl};
}

// A default ACL: owner and group read and write, a named group and others
// read.
std::string DefaultAcl(gid_t reader) {
  using kttest::AclEntry;
  return kttest::AclBytes({{AclEntry::kOwner, 6},
                           {AclEntry::kOwningGroup, 6},
                           {AclEntry::kGroup, 4, reader},
                           {AclEntry::kMask, 6},
                           {AclEntry::kOthers, 4}});
}

// A folder that gives the files made in it a group (set-group-id) and
// readers (a default ACL) gives them to an output alike, copied or moved:
// that is how an administrator makes outputs readable by others.
TEST_F(WriteFileTest, AnOutputGetsWhatItsFolderGivesCopiedOrMoved) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives a folder a group it is not in";
  // Group numbers that no account needs to have.
  constexpr gid_t kFolderGroup = 4242;
  constexpr gid_t kReaders = 4343;
  const std::string folder = root_.File("readable");
  fs::create_directories(folder);
  ASSERT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), kFolderGroup), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 02770), 0);
  if (!kttest::SetAcl(folder, DefaultAcl(kReaders), true)) {
    GTEST_SKIP() << "the file system keeps no ACLs";
  }
  // What the kernel gives a file made there is what the outputs must have.
  const std::string made = folder + "/made";
  ::close(::open(made.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666));
  const Access expected = AccessOf(made);
  EXPECT_EQ(expected.group, kFolderGroup);
  EXPECT_EQ(expected.mode, 0664u);
  EXPECT_FALSE(expected.acl.empty());
  for (const bool is_last : {false, true}) {
    SCOPED_TRACE(is_last ? "moved" : "copied");
    kttest::WriteFileBytes(spool_, "%!PS job data\r\n");
    ASSERT_EQ(::chmod(spool_.c_str(), 0600), 0);
    const std::string name = is_last ? "moved.prn" : "copied.prn";
    Write(L"@/readable/" + platform::FromUtf8(name), false, is_last);
    EXPECT_EQ(AccessOf(folder + "/" + name), expected);
    EXPECT_EQ(kttest::ReadFileBytes(folder + "/" + name), "%!PS job data\r\n");
  }
}

// A replaced file whose access ACL cannot be read lends a moved output
// nothing: the output gets a new file's access, never the replaced file's
// mode without its ACL, whose group bits are the ACL's mask.
TEST_F(WriteFileTest, AnUnreadableAclGivesANewFilesAccess) {
  const kttest::ScopedFileMask mask(022);
  const std::string target = root_.File("acl/out.prn");
  fs::create_directories(root_.File("acl"));
  using kttest::AclEntry;
  const std::string acl = kttest::AclBytes({{AclEntry::kOwner, 6},
                                            {AclEntry::kUser, 6, 4242},
                                            {AclEntry::kOwningGroup, 4},
                                            {AclEntry::kMask, 6},
                                            {AclEntry::kOthers, 0}});
  for (const bool unreadable : {false, true}) {
    SCOPED_TRACE(unreadable ? "unreadable" : "readable");
    kttest::WriteFileBytes(target, "older");
    if (!kttest::SetAcl(target, acl)) GTEST_SKIP() << "the file system keeps no ACLs";
    const Access replaced = AccessOf(target);
    EXPECT_EQ(replaced.mode, 0660u);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    if (unreadable) platform::SetUnreadableAclForTesting(st.st_dev, st.st_ino);
    kttest::WriteFileBytes(spool_, "%!PS job data\r\n");
    Write(L"@/acl/out.prn", false, true);
    platform::SetUnreadableAclForTesting(0, 0);
    EXPECT_EQ(kttest::ReadFileBytes(target), "%!PS job data\r\n");
    if (unreadable) {
      EXPECT_EQ(AccessOf(target), (Access{st.st_gid, 0644, ""}));
    } else {
      EXPECT_EQ(AccessOf(target), replaced);
    }
  }
}

// A target without any write permission bit is read-only: copy, move and
// append fail with access denied and leave it as it was, also for root.
TEST_F(WriteFileTest, AReadOnlyTargetIsNeverWritten) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root writes files whatever their mode; other accounts are held to it "
                    "by the system";
  }
  const struct {
    bool append;
    bool is_last;
    unsigned mode;
  } cases[] = {{false, false, 0444}, {false, true, 0444}, {true, false, 0444}, {false, true, 0}};
  const std::string target = root_.File("readonly.prn");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.append) + std::to_string(c.is_last));
    kttest::WriteFileBytes(target, "kept");
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    try {
      Write(L"@/readonly.prn", c.append, c.is_last);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      if (c.append) {
        EXPECT_EQ(e.Code(), 5u);
      } else {
        EXPECT_EQ(e.Message(), L"WriteFile action: Error writing file " + SystemErrorText(5));
      }
    }
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(kttest::ReadFileBytes(target), "kept");
    EXPECT_TRUE(fs::exists(spool_));
    ::chmod(target.c_str(), 0644);
  }
}

TEST_F(WriteFileTest, FailoverChildCopiesEvenAsTheLastAction) {
  auto write = std::make_shared<WriteFileOut>();
  write->SetPath(platform::FromUtf8(root_.File("fo/?SN?.prn")));
  auto failover = std::make_shared<FailOver>();
  failover->children().Add(write);
  ActionList list;
  list.children().Add(failover);
  list.Run(job(), true);
  EXPECT_FALSE(JobFlag(job(), &Ijob::get_Exception));
  EXPECT_TRUE(fs::exists(root_.File("fo/42.prn")));
  EXPECT_TRUE(fs::exists(spool_));
}

}  // namespace
