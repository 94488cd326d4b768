// The open descriptors of a process, as /proc lists them: what a started
// program holds of its starter's. Header-only, since the small programs the
// tests start list their own with it and link nothing of the tests.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace kttest {

struct OpenDescriptor {
  int number;
  // A descriptor without close-on-exec is one an exec would hand on: in a
  // program just started, one it got from its starter.
  bool close_on_exec;
};

// The flags an fdinfo file shows; false when the descriptor is gone.
inline bool ReadDescriptorFlags(const std::string& fdinfo, unsigned long* flags) {
  std::ifstream file(fdinfo);
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("flags:", 0) != 0) continue;
    *flags = std::strtoul(line.c_str() + 6, nullptr, 8);
    return true;
  }
  return false;
}

// The descriptors of process pid (this process when pid is 0) in ascending
// order, without the one that reads the listing. Empty when the process is
// gone or may not be looked at.
inline std::vector<OpenDescriptor> OpenDescriptors(pid_t pid = 0) {
  const std::string proc = pid == 0 ? "/proc/self" : "/proc/" + std::to_string(pid);
  std::vector<OpenDescriptor> found;
  DIR* dir = opendir((proc + "/fd").c_str());
  if (dir == nullptr) return found;
  const int own = pid == 0 ? dirfd(dir) : -1;
  std::vector<int> numbers;
  while (const dirent* entry = readdir(dir)) {
    const int number = std::atoi(entry->d_name);
    if (entry->d_name[0] != '.' && number != own) numbers.push_back(number);
  }
  // The flags are read once the listing is closed, so that no descriptor of
  // the reading shows in it. Another process may close a descriptor
  // meanwhile: it is left out.
  closedir(dir);
  std::sort(numbers.begin(), numbers.end());
  for (const int number : numbers) {
    unsigned long flags = 0;
    if (ReadDescriptorFlags(proc + "/fdinfo/" + std::to_string(number), &flags)) {
      found.push_back({number, (flags & O_CLOEXEC) != 0});
    }
  }
  return found;
}

// The listing as the started programs print it: a descriptor a line, its
// number, then " cloexec" when an exec would close it.
inline std::string DescriptorLines(const std::vector<OpenDescriptor>& descriptors) {
  std::string lines;
  for (const OpenDescriptor& d : descriptors) {
    lines += std::to_string(d.number) + (d.close_on_exec ? " cloexec\n" : "\n");
  }
  return lines;
}

}  // namespace kttest
