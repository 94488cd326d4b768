// The configuration as the main loop sees it between jobs: it asks for the
// next action time-out after every job and every wait, and parsing the file
// each time cost more than the wait itself. The parsed configuration is kept
// while its file is certainly the one parsed.
//
// The rule never misses a change: the file is parsed again when its path,
// device, inode, size, modification or status change time differ from the
// parsed file's (the status change time, which no program can set, tells a
// file that took over a freed inode number from the one that had it),
// when its last change is not at least a second older than the parse, and
// after every Invalidate (the load-config event). File times come from a
// coarse clock, so two writes of one size within one tick look alike; the
// last change is the later of the modification and status change times,
// because a program may set the modification time back (a copy that keeps
// the original's times) but never the status change time.
//
// Only the service's main loop uses it; every other reader (a job's run, the
// manager's commands) loads the file afresh.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "common/settings.h"

class ConfigurationCache {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // now gives the time a parse starts at: the system clock, or a test's.
  explicit ConfigurationCache(Clock now = &std::chrono::system_clock::now) : now_(std::move(now)) {}

  // The configuration of the "ConfigFile" path; raises as Settings::Load.
  // A configuration parsed again is a new object, never at the address of
  // the one it replaces.
  Settings& Get();
  // The next Get parses the file again.
  void Invalidate() { stale_ = true; }

 private:
  struct Identity {
    std::wstring path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::chrono::nanoseconds modified{0};
    std::chrono::nanoseconds changed{0};
    bool operator==(const Identity&) const = default;
  };
  static bool Identify(const std::wstring& path, Identity* identity);

  Clock now_;
  std::unique_ptr<Settings> settings_;
  bool stale_ = false;
  Identity parsed_;
  std::chrono::system_clock::time_point parsed_at_;
};
