#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "common/exception.h"
#include "common/exeversioninfo.h"
#include "common/file.h"
#include "common/files.h"
#include "common/getnextserialnumber.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "platform/text.h"
#include "platform/version_numbers.h"
#include "tests/support/temp_root.h"

namespace {

std::wstring W(const std::string& s) { return platform::FromUtf8(s); }

class Files : public kttest::RootTest {
 protected:
  void SetUp() override { platform::InitializeRoot(); }
};

// The counter is an unsigned 32-bit number that never sticks: each row's
// second call must give the number after the first.
TEST_F(Files, SerialCounter) {
  EXPECT_EQ(GetNextSerialNumber(), 1u);  // a fresh root has its counter
  const struct {
    const wchar_t* stored;
    std::uint32_t first;
    std::uint32_t second;
  } cases[] = {
      {L"41", 42, 43},
      {L"abc", 1, 2},
      {L"0", 1, 2},
      {L"2147483646", 2147483647, 2147483648u},
      {L"2147483647", 2147483648u, 2147483649u},
      {L"4294967294", 4294967295u, 1},
      {L"4294967295", 1, 2},
      {L"99999999999", 1, 2},  // beyond the range: the largest value
      {L" -3x", 4294967294u, 4294967295u},
      {L"-1", 1, 2},
  };
  for (const auto& c : cases) {
    WriteRegistryString(L"SerialNumber", c.stored);
    EXPECT_EQ(GetNextSerialNumber(), c.first) << c.stored;
    EXPECT_EQ(GetNextSerialNumber(), c.second) << c.stored;
    EXPECT_EQ(ReadRegistryString(L"SerialNumber"), std::to_wstring(c.second)) << c.stored;
  }
  DeleteRegistryValue(L"SerialNumber");
  try {
    GetNextSerialNumber();
    FAIL() << "a missing value must raise";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Code(), 2u);
    EXPECT_NE(e.Message().find(L"(getnextserialnumber - "), std::wstring::npos) << e.Message();
  }
}

TEST_F(Files, RegistryValues) {
  EXPECT_EQ(ReadRegistryString(L"Nothing"), L"");
  EXPECT_EQ(ReadRegistryDword(L"Nothing"), 0u);
  WriteRegistryDword(L"{guid}", 7);
  EXPECT_EQ(ReadRegistryDword(L"{guid}"), 7u);
  DeleteRegistryValue(L"{guid}");
  DeleteRegistryValue(L"{guid}");  // missing: no error
  EXPECT_EQ(ReadRegistryDword(L"{guid}"), 0u);
  WriteRegistryString(L"Long", std::wstring(260, L'x'));
  EXPECT_THROW(ReadRegistryString(L"Long"), Exception);  // longer than 259 characters
  WriteRegistryString(L"Fits", std::wstring(259, L'x'));
  EXPECT_EQ(ReadRegistryString(L"Fits").size(), 259u);
  EXPECT_THROW(ReadRegistryDword(L"Fits"), Exception);  // wrong type

  WriteRegistryString(L"ConfigFile", L"/etc/kt/config.xml");
  EXPECT_EQ(GetConfigFilePath(), L"/etc/kt/config.xml");
  EXPECT_EQ(GetPortsFilePath(), L"/etc/kt/ports.txt");
  WriteRegistryString(L"ConfigFile", L"config.xml");
  EXPECT_THROW(GetPortsFilePath(), Exception);
}

TEST_F(Files, FileExistsIsFalseForFolders) {
  kttest::WriteFileBytes(root_.File("a.txt"), "x");
  EXPECT_TRUE(FileExists(W(root_.File("a.txt"))));
  EXPECT_FALSE(FileExists(W(root_.Path())));
  EXPECT_FALSE(FileExists(W(root_.File("missing"))));
}

// The reader refills its window when a read crosses it, and Skip moves back
// into bytes the window no longer holds.
TEST_F(Files, ReaderAcrossItsWindow) {
  std::string data(250000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
  const std::string path = root_.File("data.bin");
  kttest::WriteFileBytes(path, data);
  File file(W(path), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr, win::OPEN_EXISTING);

  char buf[16];
  file.Skip(99998);
  ASSERT_EQ(file.Read(buf, 4), 4u);  // crosses the first window's end
  EXPECT_EQ(std::string(buf, 4), data.substr(99998, 4));
  for (int i = 0; i < 140000; ++i) ASSERT_EQ(file.Read(buf, 1), 1u);
  file.Skip(-140001);
  ASSERT_EQ(file.Read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), data.substr(100001, 3));
  file.Skip(static_cast<std::int64_t>(data.size()) - file.Position() - 2);
  EXPECT_EQ(file.Read(buf, 16), 2u);
  EXPECT_EQ(file.Read(buf, 1), 0u);  // at the end
  EXPECT_THROW(File(W(root_.File("none")), win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING),
               Exception);
}

TEST_F(Files, ExclusiveOpenGivesSharingViolation) {
  const std::string path = root_.File("q.tmp");
  kttest::WriteFileBytes(path, "held");
  platform::FileHandle held = platform::OpenFile(path, win::GENERIC_WRITE, 0, win::OPEN_EXISTING);
  ASSERT_TRUE(held.valid());
  // Not even a truncating open may touch the holder's data.
  EXPECT_FALSE(platform::OpenFile(path, win::GENERIC_WRITE, 0, win::CREATE_ALWAYS).valid());
  EXPECT_EQ(platform::GetLastError(), win::ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(platform::DeleteFile(path));
  EXPECT_EQ(platform::GetLastError(), win::ERROR_SHARING_VIOLATION);
  // Another process is refused too.
  const pid_t child = fork();
  if (child == 0) {
    const bool refused = !platform::OpenFile(path, win::GENERIC_READ, win::FILE_SHARE_READ,
                                             win::OPEN_EXISTING).valid() &&
                         platform::GetLastError() == win::ERROR_SHARING_VIOLATION;
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  held.Close();
  EXPECT_EQ(kttest::ReadFileBytes(path), "held");
  EXPECT_TRUE(platform::DeleteFile(path));
}

TEST_F(Files, TempFileNames) {
  const std::string a = platform::CreateTempFileName(root_.Path(), "HLYX");
  const std::string b = platform::CreateTempFileName(root_.Path(), "HLY");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  const std::string name = a.substr(root_.Path().size() + 1);
  EXPECT_EQ(name.substr(0, 3), "HLY");
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  EXPECT_LE(name.size(), 3u + 4u + 4u);
  EXPECT_TRUE(platform::IsFile(a));
  EXPECT_TRUE(platform::CreateTempFileName(root_.File("no/such"), "HLY").empty());
}

// The open file keeps its own name and gets a temporary one beside it (the
// service's spool file taken over from the spooler's data); an unnamed file
// gets its first. A folder that is not there is the error a missing
// folder gives.
TEST_F(Files, LinkTempFileNameGivesAnOpenFileAnotherName) {
  const std::string named = root_.File("data.bin");
  kttest::WriteFileBytes(named, "job data");
  platform::FileHandle file(::open(named.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file.valid());
  const std::string linked = platform::LinkTempFileName(file.get(), root_.Path(), "HLY");
  ASSERT_FALSE(linked.empty()) << platform::GetLastError();
  EXPECT_EQ(linked.substr(root_.Path().size() + 1, 3), "HLY");
  struct stat first {}, second {};
  ASSERT_EQ(::stat(named.c_str(), &first), 0);
  ASSERT_EQ(::stat(linked.c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(second.st_nlink, 2u);

  platform::FileHandle unnamed(::open(root_.Path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  ASSERT_TRUE(unnamed.valid());
  ASSERT_TRUE(platform::WriteFile(unnamed, "more", 4));
  const std::string given = platform::LinkTempFileName(unnamed.get(), root_.Path(), "HLY");
  ASSERT_FALSE(given.empty()) << platform::GetLastError();
  EXPECT_NE(given, linked);
  EXPECT_EQ(kttest::ReadFileBytes(given), "more");

  EXPECT_TRUE(platform::LinkTempFileName(file.get(), root_.File("no/such"), "HLY").empty());
  EXPECT_EQ(platform::GetLastError(), win::ERROR_DIRECTORY);
}

// Without replace a rename never takes a name that is in use, and leaves
// both files as they were; with it the moved file takes the name.
TEST_F(Files, RenameFileReplacesOnlyWhenAsked) {
  const std::string from = root_.File("from.txt");
  const std::string to = root_.File("to.txt");
  kttest::WriteFileBytes(from, "new");
  kttest::WriteFileBytes(to, "old");
  EXPECT_FALSE(platform::RenameFile(from, to, false));
  EXPECT_EQ(platform::GetLastError(), win::ERROR_ALREADY_EXISTS);
  EXPECT_EQ(kttest::ReadFileBytes(from), "new");
  EXPECT_EQ(kttest::ReadFileBytes(to), "old");
  EXPECT_TRUE(platform::RenameFile(from, to, true));
  EXPECT_EQ(kttest::ReadFileBytes(to), "new");
  EXPECT_FALSE(platform::IsFile(from));
  EXPECT_FALSE(platform::RenameFile(from, root_.File("other.txt"), false));
  EXPECT_EQ(platform::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

TEST_F(Files, CreateFolderTakesItsModeOnce) {
  const std::string folder = root_.File("private");
  ASSERT_TRUE(platform::CreateFolder(folder, 0700));
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(platform::CreateFolder(folder, 0700));
  EXPECT_EQ(platform::GetLastError(), win::ERROR_ALREADY_EXISTS);
}

TEST(ExeVersion, BuildNumberOfThisProgram) {
  EXPECT_EQ(GetModulePath(), W(kttest::BinDir() + "/common_base_test"));
  EXPECT_EQ(GetBuildNumber(), platform::kVersionBuild * 65536u + platform::kVersionRevision);
  EXPECT_THROW(GetFileVersion(L"/etc/hostname"), Exception);  // no version stamp
}

}  // namespace
