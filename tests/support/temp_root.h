// A fresh, empty state root for one test.
//
// Everything the system keeps on a machine lives below KESTRUNE_ROOT. A test
// that touches machine state holds a TempRoot (or derives from RootTest), so
// nothing is shared between tests or with the machine.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kttest {

class TempRoot {
 public:
  // Creates a new folder under TMPDIR (or /tmp) and points KESTRUNE_ROOT at it.
  TempRoot();
  // Restores the previous KESTRUNE_ROOT and removes the folder.
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + relative.
  std::string File(std::string_view relative) const;

 private:
  std::string path_;
  std::string previous_;
  bool had_previous_ = false;
};

// A fixture whose every case runs in its own fresh root.
class RootTest : public ::testing::Test {
 protected:
  TempRoot root_;
};

// The folder of the running test program; the build puts every program and
// library there.
std::string BinDir();

// Reads a whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Writes a whole file, replacing it; fails the test when it cannot.
void WriteFileBytes(const std::string& path, std::string_view bytes);

}  // namespace kttest
