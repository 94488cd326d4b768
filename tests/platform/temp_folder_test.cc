// Private temporary folders: where they are made, and that their removal
// takes everything inside and nothing outside.
#include "platform/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;

class TempFolderTest : public kttest::RootTest {
 protected:
  // TMPDIR points at a fresh tmp folder for the fixture's lifetime. A file in a separate outside
  // folder serves as the target of links, so any removal that follows a link would change it.
  void SetUp() override {
    tmp_ = root_.File("tmp");
    fs::create_directory(tmp_);
    tmpdir_setting_.emplace("TMPDIR", tmp_);
    outside_ = root_.File("outside");
    fs::create_directory(outside_);
    kttest::WriteFileBytes(outside_ + "/kept", "kept");
  }

  void ExpectOutsideIntact() {
    EXPECT_EQ(kttest::ReadFileBytes(outside_ + "/kept"), "kept");
  }

  std::string tmp_, outside_;
  std::optional<kttest::ScopedEnvironment> tmpdir_setting_;
};

TEST_F(TempFolderTest, MadePrivateUnderTmpdirAndRemovedWithAllInsideButNothingOutside) {
  std::string path;
  {
    const platform::TempFolder folder("kt-test");
    ASSERT_TRUE(folder.made());
    path = folder.path();
    EXPECT_EQ(fs::path(path).parent_path(), tmp_);
    EXPECT_EQ(fs::path(path).filename().string().rfind("kt-test-", 0), 0u) << path;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Masking with 07777 also takes in the setuid, setgid and sticky bits, so the mode must be
    // exactly owner-only.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    fs::create_directories(path + "/a/b/c");
    kttest::WriteFileBytes(path + "/a/b/c/deep", "x");
    kttest::WriteFileBytes(path + "/top", "x");
    // Links into outside must be removed as links, not followed.
    fs::create_directory_symlink(outside_, path + "/a/to-folder");
    fs::create_symlink(outside_ + "/kept", path + "/a/b/to-file");
  }
  // symlink_status also counts a dangling link left at the path.
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  ExpectOutsideIntact();
  // Nothing else may be left behind under TMPDIR.
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(TempFolderTest, ALinkGivenAsTheTreeIsNotEntered) {
  const std::string link = root_.File("link");
  fs::create_directory_symlink(outside_, link);
  // Given a link itself, removal fails and leaves the link in place.
  EXPECT_FALSE(platform::RemoveFolderTree(link));
  EXPECT_TRUE(fs::is_symlink(link));
  ExpectOutsideIntact();
}

}  // namespace
