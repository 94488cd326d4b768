#include "tests/support/temp_root.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kttest {

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    previous_ = old;
    had_previous_ = true;
  }
  setenv(name, value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (had_previous_) {
    setenv(name_, previous_.c_str(), 1);
  } else {
    unsetenv(name_);
  }
}

TempRoot::TempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrune-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary root";
  }
  path_ = pattern;
  root_setting_ = std::make_unique<ScopedEnvironment>("KESTRUNE_ROOT", path_);
  unit_folder_setting_ =
      std::make_unique<ScopedEnvironment>("KESTRUNE_SYSTEMD_UNIT_DIR", File("systemd"));
}

TempRoot::~TempRoot() {
  unit_folder_setting_.reset();
  root_setting_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempRoot::File(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

std::string BinDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

}  // namespace kttest
