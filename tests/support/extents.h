// Where a file's data stands on its way to the disk, as the file system
// reports its extents (FIEMAP).
//
// A file system with delayed allocation (ext4, xfs) gives written data its
// blocks only when it starts writing the data back; until then the data's
// extents are marked "delayed". So a range without delayed extents has been
// handed to the disk, or at least queued for it.
#pragma once

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kttest {

// The bytes of [0, end) of the file that wait for their writeback to start;
// nothing when the file system cannot tell.
inline std::optional<std::uint64_t> BytesNotYetWrittenBack(const std::string& path, std::uint64_t end) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return std::nullopt;
  constexpr std::uint32_t kBatch = 256;
  std::vector<char> buffer(sizeof(fiemap) + kBatch * sizeof(fiemap_extent));
  auto* map = reinterpret_cast<fiemap*>(buffer.data());
  std::uint64_t waiting = 0, start = 0;
  bool last = false;
  while (!last && start < end) {
    std::fill(buffer.begin(), buffer.end(), 0);
    map->fm_start = start;
    map->fm_length = end - start;
    map->fm_extent_count = kBatch;
    if (ioctl(file, FS_IOC_FIEMAP, map) != 0) {
      close(file);
      return std::nullopt;
    }
    if (map->fm_mapped_extents == 0) break;
    for (std::uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& extent = map->fm_extents[i];
      const std::uint64_t from = std::max<std::uint64_t>(extent.fe_logical, start);
      const std::uint64_t to = std::min<std::uint64_t>(extent.fe_logical + extent.fe_length, end);
      if ((extent.fe_flags & FIEMAP_EXTENT_DELALLOC) != 0 && to > from) waiting += to - from;
      start = std::max<std::uint64_t>(start, extent.fe_logical + extent.fe_length);
      last = last || (extent.fe_flags & FIEMAP_EXTENT_LAST) != 0;
    }
  }
  close(file);
  return waiting;
}

}  // namespace kttest
