#include "platform/root.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/registry.h"
#include "tests/support/local_account.h"
#include "tests/support/temp_root.h"

using namespace platform;

class RootInit : public kttest::RootTest {};

TEST_F(RootInit, CreatesFoldersAndProductDefaults) {
  InitializeRoot();
  struct stat st {};
  ASSERT_EQ(stat(RootFile("spool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(RootFile("queue").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(RunPath().c_str(), &st), 0);

  registry::Key key;
  ASSERT_EQ(registry::Key::Open(registry::Hive::LocalMachine, registry::kProductKey, &key), 0u);
  std::wstring value;
  ASSERT_EQ(key.GetString(L"SerialNumber", &value), 0u);
  EXPECT_EQ(value, L"0");
  ASSERT_EQ(key.GetString(L"RawFolder", &value), 0u);
  EXPECT_EQ(value, std::wstring(root_.Path().begin(), root_.Path().end()) + L"/spool");
  for (const wchar_t* name : {L"ConfigFile", L"LogFile", L"WatchFolder"}) {
    EXPECT_EQ(key.GetString(name, &value), 0u) << name;
  }
}

TEST_F(RootInit, KeepsValuesAlreadySet) {
  registry::Key key;
  ASSERT_EQ(registry::Key::Create(registry::Hive::LocalMachine, registry::kProductKey, &key), 0u);
  ASSERT_EQ(key.SetString(L"SerialNumber", L"41"), 0u);
  InitializeRoot();
  std::wstring value;
  ASSERT_EQ(key.GetString(L"SerialNumber", &value), 0u);
  EXPECT_EQ(value, L"41");
}

// The root's files are made unnamed where the file system can, and under a
// private name where it cannot; every test of making them runs both ways.
class RootFiles : public RootInit, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { SetUnnamedFilesForTesting(GetParam()); }
  void TearDown() override { SetUnnamedFilesForTesting(true); }

  // The private names left in a folder.
  static std::vector<std::string> PrivateNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".kt-", 0) == 0) names.push_back(name);
    }
    return names;
  }
};

INSTANTIATE_TEST_SUITE_P(Ways, RootFiles, ::testing::Bool(), [](const auto& info) {
  return info.param ? "Unnamed" : "PrivateName";
});

// A new file shows under no name until it is published; the private-name
// way shows it under a name of its own meanwhile, and never leaves it.
TEST_P(RootFiles, ANewFileHasItsNameOnlyOncePublished) {
  const std::string path = root_.File("published");
  {
    NewFile file;
    ASSERT_TRUE(file.MakeFile(path, 0600));
    EXPECT_EQ(PrivateNames(root_.Path()).size(), GetParam() ? 0u : 1u);
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(file.Publish());
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(PrivateNames(root_.Path()).empty());
    // A second file of the name is not published over the first.
    NewFile second;
    ASSERT_TRUE(second.MakeFile(path, 0600));
    EXPECT_FALSE(second.Publish());
    EXPECT_EQ(errno, EEXIST);
    ASSERT_TRUE(WriteFile(second.file(), "new", 3));
    ASSERT_TRUE(second.Replace());
  }
  EXPECT_EQ(kttest::ReadFileBytes(path), "new");
  EXPECT_TRUE(PrivateNames(root_.Path()).empty());
  {
    NewFile abandoned;
    ASSERT_TRUE(abandoned.MakeFile(root_.File("never"), 0600));
  }
  EXPECT_FALSE(std::filesystem::exists(root_.File("never")));
  EXPECT_TRUE(PrivateNames(root_.Path()).empty());
}

// A root made by the service account is the administrators' group's too, and
// so is everything made in it, whatever the umask of the process that made
// it: the stores with SQLite's own files, and the configuration. Others may
// only pass through the root and run/.
TEST_P(RootFiles, AFreshRootIsSharedWithTheAdministratorsGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "giving folders to a group needs root";
  const struct group* admins = getgrnam("daemon");
  if (admins == nullptr) GTEST_SKIP() << "no group to stand for the administrators";
  const gid_t gid = admins->gr_gid;
  const kttest::ScopedEnvironment group_setting("KESTRUNE_ADMIN_GROUP", "daemon");
  const kttest::ScopedEnvironment root_setting("KESTRUNE_ROOT", root_.File("fresh"));
  {
    const kttest::ScopedFileMask mask(022);
    InitializeRoot();
  }

  struct Case {
    const char* file;
    mode_t mode;
  };
  const Case cases[] = {{"fresh", 02771},
                        {"fresh/run", 02771},
                        {"fresh/spool", 0700},
                        {"fresh/queue", 0700},
                        {"fresh/registry.db", 0660},
                        {"fresh/registry.db-wal", 0660},
                        {"fresh/registry.db-shm", 0660},
                        {"fresh/config.xml", 0660}};
  for (const Case& c : cases) {
    struct stat st {};
    ASSERT_EQ(stat(root_.File(c.file).c_str(), &st), 0) << c.file;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.file;
    EXPECT_EQ(st.st_gid, gid) << c.file;
  }
}

// A file made under the root is the group's from the moment it has its
// name: a member that opens it while root is still making it (the service
// making the spooler's store as the member's ktprint opened it) is never
// refused. The member looks for each file in turn as fast as it can while
// root makes them, each way the root makes files: opened or created, FIFOs,
// and files whose contents are replaced.
TEST_P(RootFiles, AFileMadeUnderTheRootIsNeverItsMakersAloneWhenItAppears) {
  if (std::string why = kttest::AccountsSkipReason(); !why.empty()) GTEST_SKIP() << why;
  kttest::LocalGroup group("ktrootgrp");
  kttest::LocalAccount::Options options;
  options.groups = {group.name()};
  kttest::LocalAccount member("ktrootmem", options);
  if (!group.made() || !member.made()) GTEST_SKIP() << "cannot make a local group and account";
  ASSERT_EQ(chmod(root_.Path().c_str(), 0711), 0);
  const std::string folder = root_.File("made");
  ASSERT_EQ(mkdir(folder.c_str(), 02770), 0);
  ASSERT_EQ(chown(folder.c_str(), 0, group.gid()), 0);
  const kttest::ScopedEnvironment group_setting("KESTRUNE_ADMIN_GROUP", group.name());
  constexpr int kFiles = 2000;
  auto path = [&](int i) { return folder + "/" + std::to_string(i); };
  const std::function<bool(const std::string&)> makers[] = {
      [](const std::string& file) {
        const int fd = OpenRootFile(file, O_RDWR, kSharedFileMode);
        if (fd >= 0) close(fd);
        return fd >= 0;
      },
      [](const std::string& file) {
        return CreateRootFile(file, "made", kSharedFileMode) == win::ERROR_SUCCESS;
      },
      [](const std::string& file) {
        const int fd = OpenRootFifo(file, kSharedFileMode);
        if (fd >= 0) close(fd);
        return fd >= 0;
      },
      [](const std::string& file) {
        return ReplaceFileContents(file, "made", [](int fd) {
                 return GiveRootAccess(fd, kSharedFileMode);
               }) == win::ERROR_SUCCESS;
      },
  };

  int verdict = -1;
  std::thread looker([&] {
    verdict = member.RunFunction([&] {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      for (int i = 0; i < kFiles; ++i) {
        for (;;) {
          const int fd = open(path(i).c_str(), O_RDWR | O_CLOEXEC);
          if (fd >= 0) {
            close(fd);
            break;
          }
          if (errno != ENOENT) return 1;  // refused: found the maker's alone
          if (std::chrono::steady_clock::now() > give_up) return 2;
        }
      }
      return 0;
    });
  });
  // No ASSERT before the join: leaving with the looker joinable would end
  // the whole program. A file not made leaves the looker to its give-up.
  for (int i = 0; i < kFiles; ++i) {
    const bool made = makers[i % std::size(makers)](path(i));
    EXPECT_TRUE(made) << i;
    if (!made) break;
  }
  looker.join();
  EXPECT_EQ(verdict, 0) << "1: a file was refused to the member; 2: the member gave up";
  for (int i = 0; i < static_cast<int>(std::size(makers)); ++i) {
    struct stat st {};
    ASSERT_EQ(lstat(path(i).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, kSharedFileMode) << i;
    EXPECT_EQ(st.st_gid, group.gid()) << i;
  }
  EXPECT_TRUE(PrivateNames(folder).empty());
}

// A file already where the default configuration would go (an
// administrator's own, put there before the first start) is kept.
TEST_P(RootFiles, AConfigurationFileAlreadyThereIsKept) {
  const std::string config = root_.File("config.xml");
  kttest::WriteFileBytes(config, "an administrator's own");
  InitializeRoot();
  EXPECT_EQ(kttest::ReadFileBytes(config), "an administrator's own");
  for (const auto& entry : std::filesystem::directory_iterator(root_.Path())) {
    EXPECT_EQ(entry.path().filename().string().find("config.xml."), std::string::npos)
        << "a temporary file stayed: " << entry.path();
  }
  EXPECT_TRUE(PrivateNames(root_.Path()).empty());
}

// Every program takes the administrators' group from a root the programs
// made: a ktprint started without the setting makes its files with the
// service's group, not with the default. A root without the set-group-id
// bit (one that no program made) leaves it to the setting.
TEST_F(RootInit, TheAdministratorsGroupComesFromTheRootOnceItIsMade) {
  if (geteuid() != 0) GTEST_SKIP() << "giving folders to a group needs root";
  // getgrnam's answer lasts until its next call.
  const struct group* found = getgrnam("daemon");
  if (found == nullptr) GTEST_SKIP() << "no group to stand for the administrators";
  const gid_t service_group = found->gr_gid;
  found = getgrnam("adm");
  if (found == nullptr) GTEST_SKIP() << "no second group";
  const std::string other_name = found->gr_name;
  const gid_t other_gid = found->gr_gid;
  {
    const kttest::ScopedEnvironment group_setting("KESTRUNE_ADMIN_GROUP", "daemon");
    EXPECT_EQ(AdministratorsGroupId(), service_group);
  }
  const kttest::ScopedEnvironment other_setting("KESTRUNE_ADMIN_GROUP", other_name);
  EXPECT_EQ(AdministratorsGroupId(), other_gid) << "a root no program made: the setting";

  const kttest::ScopedEnvironment root_setting("KESTRUNE_ROOT", root_.File("fresh"));
  {
    const kttest::ScopedEnvironment group_setting("KESTRUNE_ADMIN_GROUP", "daemon");
    InitializeRootFolders();
  }
  EXPECT_EQ(AdministratorsGroupId(), service_group);
  EXPECT_EQ(AdministratorsGroup(), "daemon");
  const int fd = OpenRootFile(RootFile("made"), O_RDWR, kSharedFileMode);
  ASSERT_GE(fd, 0);
  close(fd);
  struct stat st {};
  ASSERT_EQ(stat(RootFile("made").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, service_group);
  {
    const kttest::ScopedEnvironment no_setting("KESTRUNE_ADMIN_GROUP", "");
    EXPECT_EQ(AdministratorsGroupId(), service_group);
  }
}

// A root whose maker could not give it the administrators' group does not
// carry the set-group-id bit, which would name another group as theirs.
TEST_F(RootInit, ARootWithoutTheGroupNamesNoGroup) {
  const kttest::ScopedEnvironment group_setting("KESTRUNE_ADMIN_GROUP", "no-such-group-kt");
  const kttest::ScopedEnvironment root_setting("KESTRUNE_ROOT", root_.File("fresh"));
  InitializeRootFolders();
  struct stat st {};
  ASSERT_EQ(stat(RootPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0771u);
  EXPECT_EQ(AdministratorsGroupId(), static_cast<gid_t>(-1));
}
