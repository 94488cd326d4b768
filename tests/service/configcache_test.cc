#include "service/configcache.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "platform/root.h"
#include "tests/support/temp_root.h"

namespace {

// A configuration whose one port is named label; labels of one length give
// files of one size.
std::string Configuration(const std::string& label) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><Ports><Port><ActionList><Label>" +
         label + "</Label></ActionList></Port></Ports></Settings>\n";
}

class ConfigurationCacheTest : public kttest::RootTest {
 public:
  void SetUp() override {
    kttest::RootTest::SetUp();
    platform::InitializeRoot();
  }
  std::string Path() const { return platform::RootFile("config.xml"); }
  // Writes the file in place (its inode stays) with the modification time
  // the write gives it.
  void Write(const std::string& label) { std::ofstream(Path(), std::ios::trunc) << Configuration(label); }
  // The same with the given modification time, set after the write.
  void Write(const std::string& label, std::time_t modified) {
    Write(label);
    SetModified(Path(), modified);
  }
  static void SetModified(const std::string& path, std::time_t modified) {
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // The file's status change time: when it was last written, as the kernel
  // saw it.
  std::chrono::system_clock::time_point Changed() const {
    struct stat info {};
    EXPECT_EQ(stat(Path().c_str(), &info), 0);
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(info.st_ctim.tv_sec) + std::chrono::nanoseconds(info.st_ctim.tv_nsec)));
  }
  // The parses that follow start this long after the file's last write.
  void ParseAfterTheWrite(std::chrono::milliseconds after) { now_ = Changed() + after; }
  // Returns once a write now is stamped later than the last one, as any
  // write is a second after it: only then may a test's clock stand there.
  void WaitUntilAWriteIsLater() {
    const auto last = Changed();
    for (;;) {
      timespec coarse {};
      clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
      if (std::chrono::seconds(coarse.tv_sec) + std::chrono::nanoseconds(coarse.tv_nsec) >
          last.time_since_epoch()) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::wstring Label() { return cache_.Get().ports().ports().at(0)->Name(); }

  std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
  ConfigurationCache cache_{[this] { return now_; }};
  const std::time_t long_ago_ = std::time(nullptr) - 60;
};

TEST_F(ConfigurationCacheTest, AnUnchangedOlderFileIsNotParsedAgainUntilTheLoadConfigEvent) {
  Write("AAAA", long_ago_);
  ParseAfterTheWrite(std::chrono::seconds(2));
  Settings* parsed = &cache_.Get();
  EXPECT_EQ(&cache_.Get(), parsed);
  cache_.Invalidate();
  Settings* again = &cache_.Get();
  EXPECT_NE(again, parsed);
  EXPECT_EQ(&cache_.Get(), again);
  // A file written as recently as the parse is parsed every time, also when
  // the writer set its modification time back (as a copy that keeps the
  // original's times does).
  for (const bool set_back : {false, true}) {
    SCOPED_TRACE(set_back ? "modification time set back" : "modification time of the write");
    if (set_back) {
      Write("AAAA", long_ago_);
    } else {
      Write("AAAA");
    }
    ParseAfterTheWrite(std::chrono::milliseconds(500));
    parsed = &cache_.Get();
    EXPECT_NE(&cache_.Get(), parsed);
  }
}

TEST_F(ConfigurationCacheTest, EveryChangeOfTheFileIsSeen) {
  struct Case {
    const char* what;
    void (*change)(ConfigurationCacheTest& test);
  };
  const Case cases[] = {
      {"a write of the same size", [](ConfigurationCacheTest& test) { test.Write("BBBB"); }},
      {"another size", [](ConfigurationCacheTest& test) { test.Write("BBB", test.long_ago_); }},
      {"another modification time", [](ConfigurationCacheTest& test) { test.Write("BBBB", test.long_ago_ + 1); }},
      {"a write of the same size with the same modification time",
       [](ConfigurationCacheTest& test) { test.Write("BBBB", test.long_ago_); }},
      {"a new file renamed over it, as the manager saves",
       [](ConfigurationCacheTest& test) {
         const std::string staged = test.Path() + ".new";
         std::ofstream(staged) << Configuration("BBBB");
         SetModified(staged, test.long_ago_);
         ASSERT_EQ(std::rename(staged.c_str(), test.Path().c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Parsed within the clock's tick of the write: never trusted, parsed each time.
    Write("AAAA", long_ago_);
    ParseAfterTheWrite(std::chrono::milliseconds(500));
    EXPECT_EQ(Label(), L"AAAA");
    c.change(*this);
    EXPECT_EQ(Label().substr(0, 3), L"BBB");
    // Parsed long after the write: trusted, so only the file tells the change.
    Write("AAAA", long_ago_);
    ParseAfterTheWrite(std::chrono::seconds(2));
    EXPECT_EQ(Label(), L"AAAA");
    WaitUntilAWriteIsLater();
    c.change(*this);
    EXPECT_EQ(Label().substr(0, 3), L"BBB");
  }
}

TEST_F(ConfigurationCacheTest, AFileThatCannotBeReadRaisesAndIsNotKept) {
  Write("AAAA", long_ago_);
  ParseAfterTheWrite(std::chrono::seconds(2));
  EXPECT_EQ(Label(), L"AAAA");
  std::ofstream(Path(), std::ios::trunc) << "<Settings><Ports>";
  EXPECT_ANY_THROW(cache_.Get());
  Write("BBBB", long_ago_);
  EXPECT_EQ(Label(), L"BBBB");
}

}  // namespace
