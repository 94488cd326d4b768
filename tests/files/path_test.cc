#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/exception.h"
#include "common/path.h"
#include "common/tempfile.h"
#include "platform/file.h"
#include "platform/root.h"
#include "platform/text.h"
#include "tests/support/temp_root.h"

namespace {

std::wstring W(const std::string& s) { return platform::FromUtf8(s); }

class Path : public kttest::RootTest {
 protected:
  void SetUp() override { platform::InitializeRoot(); }
};

TEST(CleanPath, DropsWildcardsAndTurnsBackslashes) {
  const struct { const wchar_t *in, *out; } cases[] = {
      {L"/out/a?b*.prn", L"/out/ab.prn"},
      {L"\\out\\x\\y.prn", L"/out/x/y.prn"},
      {L"/out/a:b.prn", L"/out/a:b.prn"},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.out) << c.in;
}

TEST_F(Path, CreateFolderTreeMakesEveryFolderButTheFile) {
  const std::string base = root_.File("A");
  CreateFolderTree(W(base + "/B/file.prn"));
  EXPECT_TRUE(platform::IsFolder(base));
  EXPECT_TRUE(platform::IsFolder(base + "/B"));
  EXPECT_FALSE(platform::IsFolder(base + "/B/file.prn"));
  EXPECT_FALSE(platform::IsFile(base + "/B/file.prn"));
  CreateFolderTree(W(base + "/B/file.prn"));  // existing folders are fine

  // A folder that cannot be made is logged once, and nothing behind it is made.
  kttest::WriteFileBytes(base + "/F", "a file where a folder should be");
  const std::string blocked = base + "/F/G/file.prn";
  CreateFolderTree(W(blocked));
  const std::string log = kttest::ReadFileBytes(root_.File("ktlog.txt"));
  EXPECT_NE(log.find("[Error]Problem creating folder " + blocked + ", error: 3\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(platform::IsFolder(base + "/F/G"));
}

TEST_F(Path, CreateFolderTreeRefusesRelativePaths) {
  for (const wchar_t* path : {L"out/file.prn", L"C:\\out\\file.prn", L""}) {
    try {
      CreateFolderTree(path);
      ADD_FAILURE() << "accepted " << platform::ToUtf8(path);
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message().rfind(L"Incorrect path format in Write File action (path-", 0), 0u)
          << platform::ToUtf8(e.Message());
    }
  }
}

TEST_F(Path, AppendFile) {
  const std::string src = root_.File("src"), dst = root_.File("dst");
  kttest::WriteFileBytes(src, "world");
  AppendFile(W(src), W(dst));  // created when missing
  EXPECT_EQ(kttest::ReadFileBytes(dst), "world");
  kttest::WriteFileBytes(dst, "hello ");
  AppendFile(W(src), W(dst));
  EXPECT_EQ(kttest::ReadFileBytes(dst), "hello world");
  EXPECT_THROW(AppendFile(W(root_.File("missing")), W(dst)), Exception);
  EXPECT_EQ(kttest::ReadFileBytes(dst), "hello world");
}

TEST_F(Path, TempFileDeletesItsFile) {
  const std::string path = root_.File("HLY1.tmp");
  kttest::WriteFileBytes(path, "x");
  { TempFile holder(W(path)); }
  EXPECT_FALSE(platform::IsFile(path));
  int sleeps = 0;
  { TempFile gone(W(path), [&](std::chrono::milliseconds) { ++sleeps; }); }
  EXPECT_EQ(sleeps, 0);  // already gone: ends at once
}

TEST_F(Path, TempFileGivesUpOnAHeldFileAfterItsAttempts) {
  const std::string path = root_.File("held.tmp");
  kttest::WriteFileBytes(path, "x");
  platform::FileHandle held = platform::OpenFile(path, win::GENERIC_READ, 0, win::OPEN_EXISTING);
  ASSERT_TRUE(held.valid());
  std::chrono::milliseconds slept{0};
  { TempFile holder(W(path), [&](std::chrono::milliseconds d) { slept += d; }); }
  EXPECT_EQ(slept, std::chrono::milliseconds(29900));  // 300 attempts, 100 ms apart
  EXPECT_TRUE(platform::IsFile(path));
  const std::string log = kttest::ReadFileBytes(root_.File("ktlog.txt"));
  EXPECT_NE(log.find("[Error]Unable to delete temp file: " + path), std::string::npos) << log;
}

}  // namespace
