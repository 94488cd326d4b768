#include "platform/write_behind.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/file.h"
#include "platform/root.h"
#include "tests/support/extents.h"
#include "tests/support/temp_root.h"

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

class WriteBehindTest : public kttest::RootTest {
 protected:
  // Writes size bytes a MiB at a time, telling the write-behind after each
  // write, as a copy loop does.
  void WriteThrough(platform::WriteBehind& behind, std::uint64_t size) {
    const std::string block(kMiB, 'w');
    for (std::uint64_t written = 0; written < size; written += kMiB) {
      ASSERT_TRUE(platform::WriteFile(file_, block.data(), block.size()));
      behind.Wrote(file_.get(), written + kMiB);
    }
  }
  // Skips the test where the file system starts no writeback we can see.
  void RequireDelayedAllocation() {
    const std::string block(kMiB, 'd');
    ASSERT_TRUE(platform::WriteFile(file_, block.data(), block.size()));
    auto waiting = kttest::BytesNotYetWrittenBack(path_, kMiB);
    if (!waiting || *waiting == 0) GTEST_SKIP() << "no delayed allocation here";
    ASSERT_EQ(ftruncate(file_.get(), 0), 0);
    ASSERT_EQ(lseek(file_.get(), 0, SEEK_SET), 0);
  }
  std::string path_ = platform::RootFile("data");
  platform::FileHandle file_{open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
};

// Whatever the start, once the file passes it the writeback of all written
// so far is under way, and from there on it follows the writer by at most a
// step. (That nothing starts before the start cannot be seen reliably: the
// kernel may write the data back on its own at any time.)
TEST_F(WriteBehindTest, WritebackFollowsTheWriterOnceTheFilePassesItsStart) {
  RequireDelayedAllocation();
  struct Case {
    std::uint64_t from;
    std::uint64_t expected;  // Expect() told first; 0: not told
    std::uint64_t size;
    std::uint64_t under_way;  // [0, under_way) must be under way at the end
  } cases[] = {
      {0, 0, 20 * kMiB, 16 * kMiB},               // steps of 8 MiB: at 8 and 16
      {12 * kMiB, 0, 20 * kMiB, 20 * kMiB},       // all at 12, then at 20
      {12 * kMiB, 30 * kMiB, 20 * kMiB, 16 * kMiB},  // a large file starts at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from / kMiB);
    ASSERT_EQ(ftruncate(file_.get(), 0), 0);
    ASSERT_EQ(lseek(file_.get(), 0, SEEK_SET), 0);
    platform::WriteBehind behind(c.from);
    if (c.expected != 0) behind.Expect(c.expected);
    WriteThrough(behind, c.size);
    EXPECT_EQ(kttest::BytesNotYetWrittenBack(path_, c.under_way), 0u);
  }
}

}  // namespace
