// Inside Scripting.FileSystemObject: what the object, its File and Folder
// objects and their collections share. Paths are POSIX paths (UTF-8 on
// disk, wide in scripts); errors are the object's own numbers (53 file not
// found, 58 file already exists, 70 permission denied, 76 path not found).
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/vbscript/objects.h"

namespace vbs::fso {

namespace fs = std::filesystem;

// The path a script value names (Null: Invalid use of Null).
fs::path PathOf(const Value& v);
// A path as script text.
std::wstring Wide(const fs::path& p);
// A path without trailing separators ("a/b/" names "b"; "/" stays).
fs::path Trimmed(const fs::path& p);

// Raises the error a failed file operation stands for; a missing entry
// raises missing.
[[noreturn]] void RaiseFor(const std::error_code& ec, std::int32_t missing);

// An optional flag argument: fallback when absent or Empty.
bool Flag(const std::vector<Value>& args, size_t i, bool fallback);

// The files (or the folders) of a folder in name order, those alone whose
// names match pattern (* any run of characters, ? one character). A folder
// that cannot be read raises its error.
std::vector<fs::path> ListFolder(const fs::path& folder, bool folders, const std::string& pattern = "*");

// Read-only as the object shows it: the owner may not write.
bool IsReadOnly(const fs::path& p);

// Where a copy or move of source goes: a target ending in "/" (for a file
// also a target that is a folder) means "into it".
fs::path FileDestination(const fs::path& source, const Value& target);
fs::path FolderDestination(const fs::path& source, const Value& target);

// One file or folder, named literally (the File and Folder objects' own
// operations). Copies overwrite only when told (58 otherwise), moves never
// do; DeleteFile without force refuses a read-only file (70).
void CopyFile(const fs::path& from, const fs::path& to, bool overwrite);
void MoveFile(const fs::path& from, const fs::path& to);
void DeleteFile(const fs::path& p, bool force);
void CopyFolder(const fs::path& from, const fs::path& to, bool overwrite);
void MoveFolder(const fs::path& from, const fs::path& to);
void DeleteFolder(const fs::path& p);

// The object's methods. The last component of a source may hold the
// wildcards * and ?; then the target is a folder the matches go into, and a
// source that matches nothing fails as a missing one (files 53, folders 76).
void CopyFiles(const fs::path& source, const Value& target, bool overwrite);
void MoveFiles(const fs::path& source, const Value& target);
void DeleteFiles(const fs::path& pattern, bool force);
void CopyFolders(const fs::path& source, const Value& target, bool overwrite);
void DeleteFolders(const fs::path& pattern);

// A text file created for writing: overwrite false refuses an existing one
// (58), a missing folder is 76.
ObjectPtr CreateTextFile(const fs::path& path, bool overwrite, bool unicode);

// IOMode values of OpenTextFile and OpenAsTextStream.
enum IoMode { kForReading = 1, kForWriting = 2, kForAppending = 8 };

// The IOMode argument at i (ForReading when absent; others are Invalid
// procedure call) and whether the Format argument at i asks for Unicode.
IoMode ModeArg(const std::vector<Value>& args, size_t i);
bool UnicodeArg(const std::vector<Value>& args, size_t i);

// A TextStream over the file: the file must exist when read (53).
ObjectPtr OpenTextStream(const fs::path& path, IoMode mode, bool unicode);

// The File and Folder objects of an existing entry (53 and 76 otherwise),
// holding its absolute path.
ObjectPtr GetFile(const fs::path& path);
ObjectPtr GetFolder(const fs::path& path);

}  // namespace vbs::fso
