// What the benchmarks share: a fresh state root and a large input file.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

// A new folder under TMPDIR (or /tmp), made the state root of this process
// and of every program it starts; "" when it cannot be made.
inline std::string MakeRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrune-bench-XXXXXX";
  if (mkdtemp(root.data()) == nullptr) return "";
  setenv("KESTRUNE_ROOT", root.c_str(), 1);
  return root;
}

// Writes mib MiB of pseudo-random bytes: nothing on the way can compress
// them, and every run gets the same ones.
inline void WriteRandomFile(const std::string& path, long mib) {
  std::ofstream file(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  unsigned x = 1;
  for (long i = 0; i < mib; ++i) {
    for (char& c : block) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
    file.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

}  // namespace bench
