/*
 * Gives each fuzzer run a private state folder that KESTRUNE_ROOT names, made at first use and
 * deleted at exit. It also builds file paths inside that folder and writes raw inputs into them.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace ktfuzz {
namespace {

// Removes the state root at exit; libFuzzer ends a run through exit().
struct RootHolder {
  RootHolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X characters in place.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ktfuzz.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path = pattern;
    ::setenv("KESTRUNE_ROOT", path.c_str(), 1);
  }
  ~RootHolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

}  // namespace

const std::string& StateRoot() {
  // A function-local static: the folder is made at the first call, and its destructor runs at
  // exit.
  static RootHolder holder;
  return holder.path;
}

std::string StateFile(const std::string& name) { return StateRoot() + "/" + name; }

void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  if (std::fclose(file) != 0) std::abort();
}

}  // namespace ktfuzz
