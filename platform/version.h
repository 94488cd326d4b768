// Executable version information.
//
// Every program and library that links this module carries a version stamp
// (major.minor.build.revision, set by the build) in its file, so the version
// of any file can be read from the file itself, as Windows reads a file's
// version resource.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct FileVersion {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t build = 0;
  std::uint16_t revision = 0;
};

// Reads the stamp from a file (UTF-8 path). False with the last error set
// when the file cannot be read (2, 5 ...) or holds no stamp
// (ERROR_RESOURCE_TYPE_NOT_FOUND, 1813).
[[nodiscard]] bool ReadFileVersion(const std::string& path, FileVersion* version);

// The version this code was built with.
FileVersion BuiltVersion();

}  // namespace platform
