// A fresh, empty state root for one test.
//
// Everything the system keeps on a machine lives below KESTRUNE_ROOT. A test
// that touches machine state holds a TempRoot (or derives from RootTest), so
// nothing is shared between tests or with the machine.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace kttest {

// An environment variable set for the life of the holder, then put back as
// it was (unset when it was not set).
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::string previous_;
  bool had_previous_ = false;
};

// The process's file-creation mask (umask) set for the life of the holder,
// then put back as it was, also when an assertion ends the test early.
class ScopedFileMask {
 public:
  explicit ScopedFileMask(mode_t mask);
  ~ScopedFileMask();
  ScopedFileMask(const ScopedFileMask&) = delete;
  ScopedFileMask& operator=(const ScopedFileMask&) = delete;

 private:
  mode_t previous_;
};

class TempRoot {
 public:
  // Creates a new folder under TMPDIR (or /tmp) and points KESTRUNE_ROOT at
  // it, and KESTRUNE_SYSTEMD_UNIT_DIR at its "systemd" folder, so that a
  // service installed in a test never reaches the machine's systemd.
  TempRoot();
  // The same on a small file system of its own (tmpfs, mounted on the
  // folder), for what a full disk does; disk_size as mount takes it ("96m").
  // Only root may mount one: elsewhere the folder is an ordinary one, and
  // on_small_disk() says which.
  explicit TempRoot(const std::string& disk_size);
  // Restores the previous KESTRUNE_ROOT and unit folder, ends every process
  // that works in a root at or below the folder (EndProcessesOfRoots) and
  // removes the folder; a folder that cannot be removed fails the test. As
  // a destructor it runs also when the test failed.
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + relative.
  std::string File(std::string_view relative) const;
  bool on_small_disk() const { return on_small_disk_; }

 private:
  std::string path_;
  bool on_small_disk_ = false;
  std::unique_ptr<ScopedEnvironment> root_setting_;
  std::unique_ptr<ScopedEnvironment> unit_folder_setting_;
};

// A fixture whose every case runs in its own fresh root.
class RootTest : public ::testing::Test {
 protected:
  TempRoot root_;
};

// Ends every other process whose state root is the folder or lies below it,
// and waits for their end: a ktspoold started by a test (it stays while its
// root exists, and a root removed around it may keep its store), and a
// service a test installed or started and left running (which would start
// ktspoold again, making the root again). A process's root is the
// KESTRUNE_ROOT of its environment, and for ktspoold its argument.
void EndProcessesOfRoots(const std::string& folder);

// The folder of the running test program; the build puts every program and
// library there.
std::string BinDir();

// Reads a whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Writes a whole file, replacing it; fails the test when it cannot.
void WriteFileBytes(const std::string& path, std::string_view bytes);

}  // namespace kttest
