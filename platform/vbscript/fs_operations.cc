// The file operations of Scripting.FileSystemObject and of its File and
// Folder objects, with the wildcards * and ? in a source's last component.
// A wildcard walk runs in name order and stops at the first failure; what
// was done before it stays done, as the object's own walk does.
#include <algorithm>

#include "platform/text.h"
#include "platform/vbscript/filesystem.h"

namespace vbs::fso {

fs::path PathOf(const Value& v) {
  if (v.IsNull()) Raise(kInvalidUseOfNull);
  return fs::path(platform::ToUtf8(v.ToString()));
}

std::wstring Wide(const fs::path& p) { return platform::FromUtf8(p.string()); }

fs::path Trimmed(const fs::path& p) {
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

void RaiseFor(const std::error_code& ec, std::int32_t missing) {
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) Raise(kPermissionDenied);
  if (ec == std::errc::file_exists) Raise(kFileAlreadyExists);
  if (ec == std::errc::no_such_file_or_directory) Raise(missing);
  Raise(missing == kFileNotFound ? kPathNotFound : missing);
}

bool Flag(const std::vector<Value>& args, size_t i, bool fallback) {
  return args.size() > i && !args[i].IsEmpty() ? args[i].ToBoolean() : fallback;
}

IoMode ModeArg(const std::vector<Value>& args, size_t i) {
  const std::int32_t mode = args.size() > i && !args[i].IsEmpty() ? args[i].ToLong() : kForReading;
  if (mode != kForReading && mode != kForWriting && mode != kForAppending) Raise(kInvalidCall);
  return static_cast<IoMode>(mode);
}

bool UnicodeArg(const std::vector<Value>& args, size_t i) {
  return args.size() > i && !args[i].IsEmpty() && args[i].ToLong() == -1;
}

bool IsReadOnly(const fs::path& p) {
  std::error_code ec;
  const fs::file_status status = fs::status(p, ec);
  return !ec && (status.permissions() & fs::perms::owner_write) == fs::perms::none;
}

namespace {

bool HasWildcard(const fs::path& p) {
  return p.filename().string().find_first_of("*?") != std::string::npos;
}

// Whether name matches pattern: * stands for any run of characters, ? for
// one. Backtracks only to the last *, so the walk is linear in practice and
// never worse than the product of the lengths.
bool WildcardMatch(const std::string& pattern, const std::string& name) {
  size_t p = 0, n = 0, star = std::string::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The entries a source names: the files (or folders) of its folder whose
// names match its last component. A missing folder is 76, no match at all
// is missing.
std::vector<fs::path> Matches(const fs::path& source, bool folders, std::int32_t missing) {
  fs::path parent = source.parent_path();
  if (parent.empty()) parent = ".";
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) Raise(kPathNotFound);
  std::vector<fs::path> found = ListFolder(parent, folders, source.filename().string());
  if (found.empty()) Raise(missing);
  return found;
}

// The folder wildcard matches go into; it must exist.
fs::path TargetFolder(const Value& target) {
  fs::path folder = PathOf(target);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) Raise(kPathNotFound);
  return folder;
}

// The one source a path without wildcards names, checked to be a file (or
// a folder); missing otherwise.
fs::path Single(const fs::path& source, bool folder, std::int32_t missing) {
  std::error_code ec;
  if (folder ? !fs::is_directory(source, ec) : !fs::is_regular_file(source, ec)) Raise(missing);
  return source;
}

// Whether a target ends in "/", which names a folder to go into.
bool NamesAFolder(const Value& target) {
  const std::wstring t = target.ToString();
  return !t.empty() && t.back() == L'/';
}

}  // namespace

std::vector<fs::path> ListFolder(const fs::path& folder, bool folders, const std::string& pattern) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_ec;
    const bool is_folder = it->is_directory(kind_ec);
    const bool wanted = folders ? is_folder : !is_folder && it->is_regular_file(kind_ec);
    if (wanted && WildcardMatch(pattern, it->path().filename().string())) found.push_back(it->path());
  }
  if (ec) RaiseFor(ec, kPathNotFound);
  std::sort(found.begin(), found.end());
  return found;
}

fs::path FileDestination(const fs::path& source, const Value& target) {
  fs::path dest = PathOf(target);
  std::error_code ec;
  if (NamesAFolder(target) || fs::is_directory(dest, ec)) return Trimmed(dest) / Trimmed(source).filename();
  return dest;
}

fs::path FolderDestination(const fs::path& source, const Value& target) {
  return NamesAFolder(target) ? Trimmed(PathOf(target)) / Trimmed(source).filename() : PathOf(target);
}

void CopyFile(const fs::path& from, const fs::path& to, bool overwrite) {
  std::error_code ec;
  if (fs::exists(to, ec) && !overwrite) Raise(kFileAlreadyExists);
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) RaiseFor(ec, kPathNotFound);
}

void MoveFile(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::exists(to, ec)) Raise(kFileAlreadyExists);
  fs::rename(from, to, ec);
  if (ec == std::errc::cross_device_link) {
    ec.clear();
    if (fs::copy_file(from, to, ec)) fs::remove(from, ec);
  }
  if (ec) RaiseFor(ec, kPathNotFound);
}

void CopyFolder(const fs::path& from, const fs::path& to, bool overwrite) {
  std::error_code ec;
  // A copy into the folder itself would copy its own growing copy until
  // the path is too long, leaving that tree behind: refuse it up front.
  const fs::path source = fs::weakly_canonical(from, ec), dest = fs::weakly_canonical(to, ec);
  const auto [end, _] = std::mismatch(source.begin(), source.end(), dest.begin(), dest.end());
  if (!source.empty() && end == source.end()) Raise(kPermissionDenied);
  auto options = fs::copy_options::recursive;
  if (overwrite) options |= fs::copy_options::overwrite_existing;
  else if (fs::exists(to, ec)) Raise(kFileAlreadyExists);
  fs::copy(from, to, options, ec);
  if (ec) RaiseFor(ec, kPathNotFound);
}

void DeleteFile(const fs::path& p, bool force) {
  if (!force && IsReadOnly(p)) Raise(kPermissionDenied);
  std::error_code ec;
  if (!fs::remove(p, ec)) RaiseFor(ec, kFileNotFound);
}

void DeleteFolder(const fs::path& p) {
  std::error_code ec;
  if (fs::remove_all(p, ec) == static_cast<std::uintmax_t>(-1) || ec) RaiseFor(ec, kPathNotFound);
}

void CopyFiles(const fs::path& source, const Value& target, bool overwrite) {
  if (!HasWildcard(source)) {
    CopyFile(Single(source, false, kFileNotFound), FileDestination(source, target), overwrite);
    return;
  }
  const fs::path folder = TargetFolder(target);
  for (const fs::path& from : Matches(source, false, kFileNotFound)) CopyFile(from, folder / from.filename(), overwrite);
}

void MoveFiles(const fs::path& source, const Value& target) {
  if (!HasWildcard(source)) {
    MoveFile(Single(source, false, kFileNotFound), FileDestination(source, target));
    return;
  }
  const fs::path folder = TargetFolder(target);
  for (const fs::path& from : Matches(source, false, kFileNotFound)) MoveFile(from, folder / from.filename());
}

void DeleteFiles(const fs::path& pattern, bool force) {
  if (!HasWildcard(pattern)) {
    DeleteFile(Single(pattern, false, kFileNotFound), force);
    return;
  }
  for (const fs::path& p : Matches(pattern, false, kFileNotFound)) DeleteFile(p, force);
}

void CopyFolders(const fs::path& source, const Value& target, bool overwrite) {
  const fs::path from = Trimmed(source);
  if (!HasWildcard(from)) {
    CopyFolder(Single(from, true, kPathNotFound), FolderDestination(from, target), overwrite);
    return;
  }
  const fs::path folder = TargetFolder(target);
  for (const fs::path& p : Matches(from, true, kPathNotFound)) CopyFolder(p, folder / p.filename(), overwrite);
}

void MoveFolder(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::is_directory(from, ec)) Raise(kPathNotFound);
  if (fs::exists(to, ec)) Raise(kFileAlreadyExists);
  fs::rename(from, to, ec);
  if (ec) RaiseFor(ec, kPathNotFound);
}

void DeleteFolders(const fs::path& pattern) {
  const fs::path p = Trimmed(pattern);
  if (!HasWildcard(p)) {
    DeleteFolder(Single(p, true, kPathNotFound));
    return;
  }
  for (const fs::path& folder : Matches(p, true, kPathNotFound)) DeleteFolder(folder);
}

ObjectPtr CreateTextFile(const fs::path& path, bool overwrite, bool unicode) {
  std::error_code ec;
  if (!overwrite && fs::exists(path, ec)) Raise(kFileAlreadyExists);
  if (!path.parent_path().empty() && !fs::is_directory(path.parent_path(), ec)) Raise(kPathNotFound);
  return OpenTextStream(path, kForWriting, unicode);
}

}  // namespace vbs::fso
