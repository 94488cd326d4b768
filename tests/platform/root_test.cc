#include "platform/root.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/registry.h"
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
  setenv("KESTRUNE_ADMIN_GROUP", "daemon", 1);
  setenv("KESTRUNE_ROOT", root_.File("fresh").c_str(), 1);
  const mode_t mask = umask(022);
  InitializeRoot();
  umask(mask);
  unsetenv("KESTRUNE_ADMIN_GROUP");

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
