#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/root.h"
#include "tests/support/outside_reader.h"
#include "tests/support/temp_root.h"

using namespace platform::registry;

class Registry : public kttest::RootTest {};

TEST_F(Registry, KeysAndTypedValues) {
  Key key;
  EXPECT_EQ(Key::Open(Hive::LocalMachine, L"SOFTWARE\\Test\\A", &key), win::ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(Key::Create(Hive::LocalMachine, L"SOFTWARE\\Test\\A", &key), 0u);
  // Keys and value names compare without regard to letter case.
  ASSERT_EQ(Key::Open(Hive::LocalMachine, L"software\\TEST\\a\\", &key), 0u);
  EXPECT_EQ(Key::Open(Hive::ClassesRoot, L"SOFTWARE\\Test\\A", &key), win::ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(Key::Open(Hive::LocalMachine, L"SOFTWARE\\Test\\A", &key), 0u);

  ASSERT_EQ(key.SetString(L"Text", L"caf\u00E9"), 0u);
  ASSERT_EQ(key.SetDword(L"Number", 0xFFFFFFFEu), 0u);
  ASSERT_EQ(key.SetBinary(L"Bytes", {1, 0, 255}), 0u);

  std::wstring text;
  std::uint32_t number = 0;
  Value value;
  EXPECT_EQ(key.GetString(L"TEXT", &text), 0u);
  EXPECT_EQ(text, L"caf\u00E9");
  EXPECT_EQ(key.GetDword(L"Number", &number), 0u);
  EXPECT_EQ(number, 0xFFFFFFFEu);
  EXPECT_EQ(key.GetValue(L"Bytes", &value), 0u);
  EXPECT_EQ(value.type, REG_BINARY);
  EXPECT_EQ(value.bytes, (std::vector<std::uint8_t>{1, 0, 255}));

  // Errors as the Windows registry gives them.
  EXPECT_EQ(key.GetString(L"Missing", &text), win::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.GetString(L"Number", &text), ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(key.GetDword(L"Text", &number), ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(key.GetString(L"Text", &text, 4), win::ERROR_MORE_DATA);  // no room for the NUL
  EXPECT_EQ(key.GetString(L"Text", &text, 5), 0u);

  EXPECT_EQ(key.DeleteValue(L"Text"), 0u);
  EXPECT_EQ(key.DeleteValue(L"Text"), win::ERROR_FILE_NOT_FOUND);
  std::vector<std::wstring> names;
  ASSERT_EQ(key.ValueNames(&names), 0u);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Number", L"Bytes"}));
}

TEST_F(Registry, SubkeysAndTreeDeletion) {
  Key key;
  ASSERT_EQ(Key::Create(Hive::ClassesRoot, L"ktjob.job\\CLSID", &key), 0u);
  ASSERT_EQ(Key::Create(Hive::ClassesRoot, L"ktjob.job2", &key), 0u);
  ASSERT_EQ(Key::Open(Hive::ClassesRoot, L"ktjob.job", &key), 0u);
  std::vector<std::wstring> names;
  ASSERT_EQ(key.SubkeyNames(&names), 0u);
  EXPECT_EQ(names, std::vector<std::wstring>{L"CLSID"});
  ASSERT_EQ(Key::DeleteTree(Hive::ClassesRoot, L"ktjob.job"), 0u);
  EXPECT_EQ(Key::Open(Hive::ClassesRoot, L"ktjob.job\\CLSID", &key), win::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Key::Open(Hive::ClassesRoot, L"ktjob.job2", &key), 0u);
}

// Two processes write and read one key at once.
TEST_F(Registry, SharedSafelyByTwoProcesses) {
  Key key;
  ASSERT_EQ(Key::Create(Hive::LocalMachine, L"SOFTWARE\\Counter", &key), 0u);
  ASSERT_EQ(key.SetDword(L"n", 0), 0u);
  constexpr int kRounds = 200;
  // Each process writes its own value and reads the other's: every call
  // succeeds (a busy store is waited for, never reported) and a read never
  // sees a torn value.
  auto bump = [](const Key& k) {
    int failures = 0;
    for (int i = 0; i < kRounds; ++i) {
      if (k.SetString(L"pid" + std::to_wstring(getpid()), std::to_wstring(i)) != 0) ++failures;
      std::vector<std::wstring> names;
      if (k.ValueNames(&names) != 0) ++failures;
      for (const std::wstring& name : names) {
        if (name == L"n") continue;
        std::wstring text;
        if (k.GetString(name, &text) != 0 || std::stoi(text) < 0 || std::stoi(text) >= kRounds) {
          ++failures;
        }
      }
    }
    return failures;
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Key k;
    if (Key::Open(Hive::LocalMachine, L"SOFTWARE\\Counter", &k) != 0) _exit(2);
    const int failures = bump(k);
    std::wstring last;
    _exit(failures == 0 && k.GetString(L"pid" + std::to_wstring(getpid()), &last) == 0 &&
                  last == std::to_wstring(kRounds - 1)
              ? 0
              : 1);
  }
  EXPECT_EQ(bump(key), 0);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::wstring> names;
  ASSERT_EQ(key.ValueNames(&names), 0u);
  EXPECT_EQ(names.size(), 3u);
  std::wstring mine;
  ASSERT_EQ(key.GetString(L"pid" + std::to_wstring(getpid()), &mine), 0u);
  EXPECT_EQ(mine, std::to_wstring(kRounds - 1));
}

// Another program that opens the store and closes it again while this
// process holds connections to it (a thread's own each) takes itself for
// the store's last connection only when it is: a second connection of this
// process leaves the process its locks on the store, so the write-ahead log
// and its shared memory stay, and what this process writes afterwards is
// what the other program reads.
TEST_F(Registry, AnotherProgramClosingTheStoreLeavesItsLogToThisProcess) {
  Key key;
  ASSERT_EQ(Key::Create(Hive::LocalMachine, L"SOFTWARE\\Shared", &key), 0u);
  ASSERT_EQ(key.SetDword(L"n", 1), 0u);
  std::thread([&] { EXPECT_EQ(key.SetDword(L"n", 2), 0u); }).join();

  const std::string store = platform::RootFile("registry.db");
  ASSERT_EQ(kttest::QueryFromAnotherProgram(store, "SELECT hex(data) FROM vals WHERE name = 'n'"),
            "02000000\n");
  for (const char* file : {"-wal", "-shm"}) {
    EXPECT_TRUE(std::filesystem::exists(store + file)) << file;
  }
  ASSERT_EQ(key.SetDword(L"n", 3), 0u);
  EXPECT_EQ(kttest::QueryFromAnotherProgram(store, "SELECT hex(data) FROM vals WHERE name = 'n'"),
            "03000000\n");
}
