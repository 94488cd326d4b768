// Deletes a file when the holder ends.
//
// Job processing holds the spool file and the queue file this way, so both go
// whatever path the job takes. A file still in use is tried again every
// 100 ms for 30 seconds; then the failure is logged and the file left.
#pragma once

#include <chrono>
#include <functional>
#include <string>

class TempFile {
 public:
  using Sleeper = std::function<void(std::chrono::milliseconds)>;

  explicit TempFile(const std::wstring& path);
  // For tests: the pause between attempts.
  TempFile(const std::wstring& path, Sleeper sleep);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::wstring& Path() const { return path_; }

  static constexpr int kAttempts = 300;
  static constexpr std::chrono::milliseconds kPause{100};

 private:
  std::wstring path_;
  Sleeper sleep_;
};
