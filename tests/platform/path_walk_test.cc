// The output path walk: which links it follows, and its errors.
#include "platform/path_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/error.h"
#include "tests/support/local_account.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;
using platform::PathParent;

class PathWalkTest : public kttest::RootTest {
 protected:
  // Opens the folder of path's last component; the last error on failure.
  win::DWORD Walk(const std::string& path, bool create = false) {
    PathParent parent;
    if (!platform::OpenPathParent(path, create, &parent)) return platform::GetLastError();
    EXPECT_TRUE(parent.folder.valid());
    name_ = parent.name;
    struct stat st {};
    EXPECT_EQ(::fstat(parent.folder.get(), &st), 0);
    folder_inode_ = st.st_ino;
    return win::ERROR_SUCCESS;
  }

  static ino_t Inode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
  }

  std::string name_;
  ino_t folder_inode_ = 0;
};

TEST_F(PathWalkTest, WalksCreatesAndReportsWhatStopsIt) {
  const std::string base = root_.File("a");
  EXPECT_EQ(Walk(base + "/b/c/file.prn"), win::ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(fs::exists(base));
  EXPECT_EQ(Walk(base + "/b//./c/file.prn", true), win::ERROR_SUCCESS);
  EXPECT_EQ(folder_inode_, Inode(base + "/b/c"));
  EXPECT_EQ(name_, "file.prn");
  EXPECT_EQ(Walk(base + "/b/c/../c/", false), win::ERROR_SUCCESS);
  EXPECT_EQ(folder_inode_, Inode(base + "/b/c"));
  EXPECT_EQ(name_, "");

  kttest::WriteFileBytes(base + "/file", "x");
  EXPECT_EQ(Walk(base + "/file/d/x", true), win::ERROR_PATH_NOT_FOUND);
  for (const char* relative : {"", "a/b", "./a"}) {
    EXPECT_EQ(Walk(relative, true), win::ERROR_BAD_PATHNAME) << relative;
  }
}

TEST_F(PathWalkTest, FollowsTrustedLinksAbsoluteRelativeAndDangling) {
  const std::string real = root_.File("x/real");
  fs::create_directories(real);
  fs::create_directory_symlink("../x/real", root_.File("x/relative"));
  fs::create_directory_symlink(real, root_.File("absolute"));
  fs::create_directory_symlink(root_.File("x/relative"), root_.File("chain"));
  for (const char* through : {"x/relative", "absolute", "chain"}) {
    EXPECT_EQ(Walk(root_.File(through) + "/f"), win::ERROR_SUCCESS) << through;
    EXPECT_EQ(folder_inode_, Inode(real)) << through;
  }
  // A link to a folder not there yet leads to where it is made.
  fs::create_directory_symlink(root_.File("later"), root_.File("dangling"));
  EXPECT_EQ(Walk(root_.File("dangling/sub/f"), true), win::ERROR_SUCCESS);
  EXPECT_EQ(folder_inode_, Inode(root_.File("later/sub")));

  fs::create_directory_symlink(root_.File("loop2"), root_.File("loop1"));
  fs::create_directory_symlink(root_.File("loop1"), root_.File("loop2"));
  EXPECT_EQ(Walk(root_.File("loop1/f")), win::ERROR_BAD_PATHNAME);
}

// Who owns the link and its folder, and who may write that folder.
TEST_F(PathWalkTest, FollowsOnlyLinksNoOneButRootOrTheAdministratorsCouldPlant) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other owners needs root";
  if (std::string why = kttest::AccountsSkipReason(); !why.empty()) GTEST_SKIP() << why;
  kttest::LocalGroup admins("ktwalkadm");
  if (!admins.made()) GTEST_SKIP() << "groupadd could not create a local group";
  const kttest::ScopedEnvironment group_setting("KESTRUNE_ADMIN_GROUP", admins.name());
  constexpr uid_t kSomeone = 54321;
  constexpr gid_t kOtherGroup = 54321;
  const gid_t kRootGroup = 0;
  const struct {
    const char* what;
    unsigned mode;
    uid_t folder_owner;
    gid_t folder_group;  // (gid_t)-1: the administrators' group
    uid_t link_owner;
    bool followed;
  } cases[] = {
      {"root's, in a folder only root writes", 0755, 0, kRootGroup, 0, true},
      {"root's, in a folder root's group writes", 0775, 0, kRootGroup, 0, true},
      {"root's, in a folder the administrators write", 0770, 0, static_cast<gid_t>(-1), 0, true},
      {"root's, in a folder another group writes", 0775, 0, kOtherGroup, 0, false},
      {"root's, in a folder all write", 0777, 0, kRootGroup, 0, false},
      {"root's, in a sticky folder all write", 01777, 0, kRootGroup, 0, true},
      {"someone's, in a sticky folder all write", 01777, 0, kRootGroup, kSomeone, false},
      {"someone's, in a folder only root writes", 0755, 0, kRootGroup, kSomeone, false},
      {"root's, in someone's folder", 0755, kSomeone, kRootGroup, 0, false},
  };
  const std::string real = root_.File("real");
  fs::create_directories(real);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = root_.File("case" + std::to_string(++n));
    fs::create_directories(folder);
    const std::string link = folder + "/link";
    fs::create_directory_symlink(real, link);
    ASSERT_EQ(::lchown(link.c_str(), c.link_owner, kRootGroup), 0);
    const gid_t group = c.folder_group == static_cast<gid_t>(-1) ? admins.gid() : c.folder_group;
    ASSERT_EQ(::chown(folder.c_str(), c.folder_owner, group), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    EXPECT_EQ(Walk(link + "/f"), c.followed ? win::ERROR_SUCCESS : win::ERROR_ACCESS_DENIED);
    if (c.followed) {
      EXPECT_EQ(folder_inode_, Inode(real));
    }
  }
}

}  // namespace
