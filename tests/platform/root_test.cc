#include "platform/root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
