#include "platform/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/file.h"

namespace platform {

namespace {

// A descriptor that reads the folder's entries as well as names them.
FileHandle OpenListableFolderAt(int folder, const char* name) {
  return FileHandle(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::vector<std::string> EntryNames(const FileHandle& folder) {
  std::vector<std::string> names;
  // The stream reads through a descriptor of its own, so the caller's stays
  // usable for the removals.
  FileHandle listed = OpenListableFolderAt(folder.get(), ".");
  DIR* dir = listed.valid() ? ::fdopendir(listed.get()) : nullptr;
  if (dir == nullptr) return names;
  listed.Release();  // closedir closes it
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Removes everything in the open folder; a subfolder is opened relative to
// it without following, so a link is only ever removed itself.
bool EmptyFolder(const FileHandle& folder) {
  bool all = true;
  for (const std::string& name : EntryNames(folder)) {
    if (::unlinkat(folder.get(), name.c_str(), 0) == 0) continue;
    if (errno != EISDIR) {
      all = false;
      continue;
    }
    const FileHandle sub = OpenListableFolderAt(folder.get(), name.c_str());
    all = sub.valid() && EmptyFolder(sub) &&
          ::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR) == 0 && all;
  }
  return all;
}

}  // namespace

TempFolder::TempFolder(std::string_view prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/" +
                     std::string(prefix) + "-XXXXXX";
  if (::mkdtemp(name.data()) != nullptr) path_ = name;
}

TempFolder::~TempFolder() {
  if (made()) (void)RemoveFolderTree(path_);
}

bool RemoveFolderTree(const std::string& path) {
  const FileHandle folder = OpenListableFolderAt(AT_FDCWD, path.c_str());
  return folder.valid() && EmptyFolder(folder) && ::rmdir(path.c_str()) == 0;
}

}  // namespace platform
