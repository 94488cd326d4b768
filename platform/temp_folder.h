// Private temporary folders, for programs that make files by name.
//
// A folder is made new under TMPDIR (or /tmp when TMPDIR is not an absolute
// path) with mkdtemp, mode 0700, as the calling thread's account, so only
// that account (and root) can put anything in it. It goes with everything
// in it when its holder ends. Whatever is inside is removed without
// following a link: a link there is removed itself, and a folder swapped
// for a link meanwhile is never entered, so removing a tree that a program
// of another account worked in deletes nothing outside it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class TempFolder {
 public:
  // Makes "<TMPDIR>/<prefix>-XXXXXX"; made() tells whether it was, with
  // errno set when not.
  explicit TempFolder(std::string_view prefix);
  // Removes the folder and its contents (RemoveFolderTree).
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool made() const { return !path_.empty(); }
  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Removes a folder and everything in it, entering no link, the folder
// itself included when it is one. False when something stayed (a file that
// could not be removed, or a path that is no folder).
[[nodiscard]] bool RemoveFolderTree(const std::string& path);

}  // namespace platform
