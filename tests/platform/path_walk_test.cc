// The output path walk: which links it follows, and its errors.
#include "platform/path_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "platform/error.h"
#include "tests/support/acl.h"
#include "tests/support/local_account.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;
using platform::PathParent;

class PathWalkTest : public kttest::RootTest {
 protected:
  // Opens the folder of path's last component; the last error on failure.
  win::DWORD Walk(const std::string& path, bool create = false,
                  const platform::PathTrust& trust = {}) {
    platform::OutputActor actor(trust);
    PathParent parent;
    if (!platform::OpenPathParent(path, create, &actor, &parent)) return platform::GetLastError();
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

// An access ACL: the owner rwx, a named user with `named` permissions, the
// owning group r-x, the mask, others r-x.
std::string AccessAcl(uid_t user, std::uint16_t named, std::uint16_t mask) {
  using kttest::AclEntry;
  return kttest::AclBytes({{AclEntry::kOwner, 7},
                           {AclEntry::kUser, named, user},
                           {AclEntry::kOwningGroup, 5},
                           {AclEntry::kMask, mask},
                           {AclEntry::kOthers, 5}});
}

// Who owns the link and its folder, and who may write that folder.
TEST_F(PathWalkTest, FollowsOnlyLinksNoOneButRootOrTheAdministratorsCouldPlant) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other owners needs root";
  if (std::string why = kttest::AccountsSkipReason(); !why.empty()) GTEST_SKIP() << why;
  kttest::LocalGroup admins("ktwalkadm");
  kttest::LocalAccount someone("ktwalk");
  if (!admins.made() || !someone.made()) GTEST_SKIP() << "cannot make a local group and account";
  const kttest::ScopedEnvironment group_setting("KESTRUNE_ADMIN_GROUP", admins.name());
  const uid_t kSomeone = someone.uid();
  constexpr gid_t kOtherGroup = 54321;
  const gid_t kRootGroup = 0;
  constexpr std::uint16_t kNoAcl = 0xFFFF;
  const struct {
    const char* what;
    unsigned mode;
    uid_t folder_owner;
    gid_t folder_group;  // (gid_t)-1: the administrators' group
    uid_t link_owner;
    std::uint16_t acl_write;  // the ACL's named entry for someone, or kNoAcl
    bool followed;
  } cases[] = {
      {"root's, in a folder only root writes", 0755, 0, kRootGroup, 0, kNoAcl, true},
      {"root's, in a folder root's group writes", 0775, 0, kRootGroup, 0, kNoAcl, true},
      {"root's, in a folder the administrators write", 0770, 0, static_cast<gid_t>(-1), 0, kNoAcl,
       true},
      {"root's, in a folder another group writes", 0775, 0, kOtherGroup, 0, kNoAcl, false},
      {"root's, in a folder all write", 0777, 0, kRootGroup, 0, kNoAcl, false},
      {"root's, in a sticky folder all write", 01777, 0, kRootGroup, 0, kNoAcl, true},
      {"someone's, in a sticky folder all write", 01777, 0, kRootGroup, kSomeone, kNoAcl, false},
      {"someone's, in a folder only root writes", 0755, 0, kRootGroup, kSomeone, kNoAcl, false},
      {"root's, in someone's folder", 0755, kSomeone, kRootGroup, 0, kNoAcl, false},
      {"root's, in root's folder someone writes through an ACL", 0775, 0, kRootGroup, 0, 7, false},
      {"root's, in root's folder whose ACL lets someone read", 0775, 0, kRootGroup, 0, 5, true},
      {"root's, in root's folder whose ACL's mask takes someone's write", 0755, 0, kRootGroup, 0, 7,
       true},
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
    if (c.acl_write != kNoAcl) {
      if (!kttest::SetAcl(folder, AccessAcl(kSomeone, c.acl_write, (c.mode >> 3) & 7))) {
        GTEST_SKIP() << "the file system keeps no ACLs";
      }
    }
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    EXPECT_EQ(Walk(link + "/f"), c.followed ? win::ERROR_SUCCESS : win::ERROR_ACCESS_DENIED);
    if (c.followed) {
      EXPECT_EQ(folder_inode_, Inode(real));
    }
  }
}

// A folder on the way that lies in a folder others may write is entered
// only when it belongs to someone the output trusts: root, the account the
// steps are taken as (the job's owner), an administrator or the shared
// folder's owner. In a folder no one else writes, whoever owns a folder was
// given it. What is made in a folder is made as the job's owner wherever
// an ordinary account may change the folder, so only where the owner may
// write.
TEST_F(PathWalkTest, EntersNoFolderAnotherAccountPutInASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other owners needs root";
  if (std::string why = kttest::AccountsSkipReason(); !why.empty()) GTEST_SKIP() << why;
  kttest::LocalGroup admins("ktwalkadm");
  kttest::LocalAccount::Options member;
  member.groups = {admins.name()};
  kttest::LocalAccount admin("ktwalkad", member);
  kttest::LocalAccount owner("ktwalkown");
  kttest::LocalAccount stranger("ktwalkstr");
  if (!admins.made() || !admin.made() || !owner.made() || !stranger.made()) {
    GTEST_SKIP() << "cannot make local groups and accounts";
  }
  const kttest::ScopedEnvironment group_setting("KESTRUNE_ADMIN_GROUP", admins.name());
  const platform::PathTrust trust = platform::PathTrust::ForJobOwner(owner.name());
  ASSERT_TRUE(trust.owner_is_ordinary);
  const struct {
    const char* what;
    unsigned holder_mode;
    uid_t holder_owner;
    uid_t folder_owner;
    bool entered;
    bool made;  // in the folder (mode 0755)
  } cases[] = {
      {"root's, in a folder all write", 0777, 0, 0, true, false},
      {"the job owner's, in a folder all write", 0777, 0, owner.uid(), true, true},
      {"an administrator's, in a sticky folder all write", 01777, 0, admin.uid(), true, true},
      {"the shared folder's owner's", 0777, stranger.uid(), stranger.uid(), true, false},
      {"another account's, in a folder all write", 0777, 0, stranger.uid(), false, false},
      {"another account's, in a sticky folder all write", 01777, 0, stranger.uid(), false, false},
      {"another account's, in a folder only root writes", 0755, 0, stranger.uid(), true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string holder = root_.File("holder" + std::to_string(++n));
    const std::string folder = holder + "/folder";
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), c.folder_owner, 0), 0);
    ASSERT_EQ(::chown(holder.c_str(), c.holder_owner, 0), 0);
    ASSERT_EQ(::chmod(holder.c_str(), c.holder_mode), 0);
    EXPECT_EQ(Walk(folder + "/f", false, trust),
              c.entered ? win::ERROR_SUCCESS : win::ERROR_ACCESS_DENIED);
    // Made below it, too: nothing is made in a folder not entered, nor
    // where the owner may not make it.
    EXPECT_EQ(Walk(folder + "/new/f", true, trust),
              c.made ? win::ERROR_SUCCESS : win::ERROR_ACCESS_DENIED);
    EXPECT_EQ(fs::exists(folder + "/new"), c.made);
  }
  // Without the job's owner, the owner's folder is another account's.
  EXPECT_EQ(Walk(root_.File("holder2/folder/f")), win::ERROR_ACCESS_DENIED);
}

}  // namespace
