#include "service/configcache.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/text.h"

namespace {

constexpr std::chrono::seconds kClockTick{1};

std::chrono::system_clock::time_point AsTimePoint(std::chrono::nanoseconds since_epoch) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

std::chrono::nanoseconds Nanoseconds(const timespec& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

}  // namespace

bool ConfigurationCache::Identify(const std::wstring& path, Identity* identity) {
  struct stat info;
  if (stat(platform::ToUtf8(path).c_str(), &info) != 0) return false;
  identity->path = path;
  identity->device = info.st_dev;
  identity->inode = info.st_ino;
  identity->size = info.st_size;
  identity->modified = Nanoseconds(info.st_mtim);
  identity->changed = Nanoseconds(info.st_ctim);
  return true;
}

Settings& ConfigurationCache::Get() {
  const std::wstring path = Settings::GetConfigFilePath();
  Identity now;
  // The identity is taken before the parse: a change during the parse makes
  // the next look differ.
  const bool known = Identify(path, &now);
  const auto last_change = AsTimePoint(std::max(now.modified, now.changed));
  if (settings_ && !stale_ && known && now == parsed_ && last_change + kClockTick <= parsed_at_) {
    return *settings_;
  }
  const auto started = now_();
  auto settings = std::make_unique<Settings>();
  try {
    settings->Load(path);
  } catch (...) {
    settings_.reset();
    throw;
  }
  settings_ = std::move(settings);
  stale_ = false;
  // A file that could not be looked at is never taken for the parsed one.
  parsed_ = known ? now : Identity{};
  parsed_at_ = started;
  return *settings_;
}
