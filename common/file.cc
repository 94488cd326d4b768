/*
 * Reads a file through one cached window. A read that lies wholly inside the filled window is
 * copied from memory. Any other read seeks to the position and refills the window from there.
 */
#include "common/file.h"

#include <cstring>

#include "common/exception.h"
#include "platform/error.h"
#include "platform/text.h"

namespace {
constexpr const wchar_t* kFile = L"file";
}  // namespace

File::File(const std::wstring& path, std::uint32_t desired_access, std::uint32_t share_mode,
           void* /*security_attributes*/, std::uint32_t creation_disposition)
    : handle_(platform::OpenFile(platform::ToUtf8(path), desired_access, share_mode,
                                 creation_disposition)),
      window_(kWindowSize) {
  if (!handle_.valid()) throw Exception(platform::GetLastError(), 18, kFile);
}

std::size_t File::Read(void* buffer, std::size_t count) {
  // Skip can move the position below zero; a read clamps it back to the file's start.
  if (position_ < 0) position_ = 0;
  const std::int64_t window_end = window_start_ + static_cast<std::int64_t>(window_used_);
  if (position_ >= window_start_ && position_ + static_cast<std::int64_t>(count) <= window_end) {
    std::memcpy(buffer, window_.data() + (position_ - window_start_), count);
    position_ += static_cast<std::int64_t>(count);
    return count;
  }
  if (!platform::SeekFile(handle_, static_cast<std::uint64_t>(position_))) {
    throw Exception(platform::GetLastError(), 30, kFile);
  }
  const long long got = platform::ReadFile(handle_, window_.data(), window_.size());
  if (got < 0) throw Exception(platform::GetLastError(), 33, kFile);
  window_start_ = position_;
  window_used_ = static_cast<std::size_t>(got);
  // A refilled read returns at most the bytes actually read; asking for 10 bytes with 4 left in
  // the file returns 4.
  const std::size_t n = std::min(count, window_used_);
  std::memcpy(buffer, window_.data(), n);
  position_ += static_cast<std::int64_t>(n);
  return n;
}
