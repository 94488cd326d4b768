#include "platform/version.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/error.h"
#include "platform/version_numbers.h"

namespace platform {
namespace {

constexpr win::DWORD kErrorResourceTypeNotFound = 1813;

// The marker is put together at run time, so that the only place it occurs
// whole in a file is the stamp itself.
std::string Marker() { return std::string("\x01KTFILE") + "VERSION="; }

bool ParseStamp(std::string_view text, FileVersion* version) {
  unsigned parts[4] = {};
  if (std::sscanf(std::string(text).c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2],
                  &parts[3]) != 4) {
    return false;
  }
  version->major = static_cast<std::uint16_t>(parts[0]);
  version->minor = static_cast<std::uint16_t>(parts[1]);
  version->build = static_cast<std::uint16_t>(parts[2]);
  version->revision = static_cast<std::uint16_t>(parts[3]);
  return true;
}

}  // namespace

bool ReadFileVersion(const std::string& path, FileVersion* version) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  struct stat st {};
  bool found = false;
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    void* map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      const std::string_view data(static_cast<const char*>(map), static_cast<std::size_t>(st.st_size));
      const std::string marker = Marker();
      const std::size_t at = data.find(marker);
      if (at != std::string_view::npos) {
        const std::size_t start = at + marker.size();
        const std::size_t end = data.find('\x01', start);
        if (end != std::string_view::npos && end - start < 64) {
          found = ParseStamp(data.substr(start, end - start), version);
        }
      }
      munmap(map, static_cast<std::size_t>(st.st_size));
    }
  }
  ::close(fd);
  if (!found) SetLastError(kErrorResourceTypeNotFound);
  return found;
}

FileVersion BuiltVersion() {
  FileVersion v;
  v.major = kVersionMajor;
  v.minor = kVersionMinor;
  v.build = kVersionBuild;
  v.revision = kVersionRevision;
  return v;
}

}  // namespace platform
