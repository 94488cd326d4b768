// A positioned reader over a file with a 100,000-byte window.
//
// Reads are served from the window while it covers them; otherwise the window
// is refilled from the position. The Accumulate action reads its held data a
// byte at a time this way and steps back with Skip after a partial match.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

class File {
 public:
  static constexpr std::size_t kWindowSize = 100000;

  // Opens the file with Windows' access mask, share mode and creation
  // disposition (platform/file.h); failure raises Exception from the error
  // (source file "file").
  File(const std::wstring& path, std::uint32_t desired_access, std::uint32_t share_mode,
       void* security_attributes, std::uint32_t creation_disposition);
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Copies up to count bytes from the position on, advances the position by
  // the bytes copied and returns their number; 0 at the end of the file.
  std::size_t Read(void* buffer, std::size_t count);

  // Moves the position by a signed delta (a negative delta moves back).
  void Skip(std::int64_t delta) { position_ += delta; }

  std::int64_t Position() const { return position_; }

 private:
  platform::FileHandle handle_;
  // The window holds the file's bytes [window_start_, window_start_ +
  // window_.size()); it is empty before the first read.
  std::int64_t window_start_ = 0;
  std::int64_t position_ = 0;
  std::vector<char> window_;
  std::size_t window_used_ = 0;
};
