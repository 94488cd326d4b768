#include "platform/root.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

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

// A root made by the service account is the administrators' group's too, and
// so is everything made in it, whatever the umask of the process that made
// it: the stores with SQLite's own files, and the configuration. Others may
// only pass through the root and run/.
TEST_F(RootInit, AFreshRootIsSharedWithTheAdministratorsGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "giving folders to a group needs root";
  const struct group* admins = getgrnam("daemon");
  if (admins == nullptr) GTEST_SKIP() << "no group to stand for the administrators";
  const gid_t gid = admins->gr_gid;
  const kttest::ScopedEnvironment group_setting("KESTRUNE_ADMIN_GROUP", "daemon");
  const kttest::ScopedEnvironment root_setting("KESTRUNE_ROOT", root_.File("fresh"));
  const mode_t mask = umask(022);
  InitializeRoot();
  umask(mask);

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
// root makes them.
TEST_F(RootInit, AFileMadeUnderTheRootIsNeverItsMakersAloneWhenItAppears) {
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
    const int fd = OpenRootFile(path(i), O_RDWR, kSharedFileMode);
    EXPECT_GE(fd, 0) << i;
    if (fd < 0) break;
    close(fd);
  }
  looker.join();
  EXPECT_EQ(verdict, 0) << "1: a file was refused to the member; 2: the member gave up";
  struct stat st {};
  ASSERT_EQ(stat(path(0).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, kSharedFileMode);
  EXPECT_EQ(st.st_gid, group.gid());
}

// A file already where the default configuration would go (an
// administrator's own, put there before the first start) is kept.
TEST_F(RootInit, AConfigurationFileAlreadyThereIsKept) {
  const std::string config = root_.File("config.xml");
  kttest::WriteFileBytes(config, "an administrator's own");
  InitializeRoot();
  EXPECT_EQ(kttest::ReadFileBytes(config), "an administrator's own");
  for (const auto& entry : std::filesystem::directory_iterator(root_.Path())) {
    EXPECT_EQ(entry.path().filename().string().find("config.xml."), std::string::npos)
        << "a temporary file stayed: " << entry.path();
  }
}
