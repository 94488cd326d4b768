// Scripting.FileSystemObject: existence tests, creating, copying, moving
// and deleting files and folders (wildcards in a source's last component),
// File and Folder objects, text files to read and write, and the parts of a
// path.
#include <random>

#include "platform/text.h"
#include "platform/vbscript/filesystem.h"

namespace vbs {
namespace {

using namespace fso;

// Member ids start at 1; GetId maps each script name to one of them and Invoke dispatches on the
// same values.
enum FsoMember {
  kFileExists = 1, kFolderExists, kCreateFolder, kDeleteFile, kDeleteFolder, kCopyFile,
  kMoveFile, kCopyFolder, kMoveFolder, kCreateTextFile, kOpenTextFile, kGetFileName,
  kGetBaseName, kGetExtensionName, kGetParentFolderName, kBuildPath, kGetAbsolutePathName,
  kGetTempName, kGetFile, kGetFolder,
};

// Holds no state of its own: each member turns its arguments into paths with PathOf and hands the
// work to the fso functions, so every call reads the disk as it is at that moment.
class FileSystemObject final : public Object {
 public:
  std::wstring TypeName() const override { return L"FileSystemObject"; }
  int GetId(const std::wstring& name) override {
    static const MemberTable t{
        {L"FileExists", kFileExists}, {L"FolderExists", kFolderExists},
        {L"CreateFolder", kCreateFolder}, {L"DeleteFile", kDeleteFile},
        {L"DeleteFolder", kDeleteFolder}, {L"CopyFile", kCopyFile}, {L"MoveFile", kMoveFile},
        {L"CopyFolder", kCopyFolder}, {L"MoveFolder", kMoveFolder},
        {L"CreateTextFile", kCreateTextFile}, {L"OpenTextFile", kOpenTextFile},
        {L"GetFileName", kGetFileName}, {L"GetBaseName", kGetBaseName},
        {L"GetExtensionName", kGetExtensionName}, {L"GetParentFolderName", kGetParentFolderName},
        {L"BuildPath", kBuildPath}, {L"GetAbsolutePathName", kGetAbsolutePathName},
        {L"GetTempName", kGetTempName}, {L"GetFile", kGetFile}, {L"GetFolder", kGetFolder}};
    return t.Find(name);
  }

  Value Invoke(int id, InvokeKind kind, std::vector<Value>& args) override {
    // Every member is a method or a read-only property, so assigning to any of them raises 438.
    if (kind == InvokeKind::kLet || kind == InvokeKind::kSet) Raise(kNoSuchMember);
    std::error_code ec;
    switch (id) {
      case kFileExists: {
        CheckArgs(args, 1, 1);
        // Passing ec makes a missing or unreadable path report False instead of raising, and a
        // folder is not a regular file, so it also gives False.
        return Value::Boolean(fs::is_regular_file(PathOf(args[0]), ec));
      }
      case kFolderExists:
        CheckArgs(args, 1, 1);
        return Value::Boolean(fs::is_directory(PathOf(args[0]), ec));
      case kCreateFolder: {
        CheckArgs(args, 1, 1);
        fs::path p = PathOf(args[0]);
        // create_directory returns false without an error for an existing folder, so this test is
        // what turns an existing file or folder into 58.
        if (fs::exists(p, ec)) Raise(kFileAlreadyExists);
        // Only the last component is created; a missing parent fails with ENOENT, which RaiseFor
        // maps to 76.
        if (!fs::create_directory(p, ec)) RaiseFor(ec, kPathNotFound);
        return Value();
      }
      case kDeleteFile:
        CheckArgs(args, 1, 2);
        DeleteFiles(PathOf(args[0]), Flag(args, 1, false));
        return Value();
      case kDeleteFolder:
        CheckArgs(args, 1, 2);
        DeleteFolders(PathOf(args[0]));
        return Value();
      case kCopyFile:
        CheckArgs(args, 2, 3);
        CopyFiles(PathOf(args[0]), args[1], Flag(args, 2, true));
        return Value();
      case kMoveFile:
        CheckArgs(args, 2, 2);
        MoveFiles(PathOf(args[0]), args[1]);
        return Value();
      case kCopyFolder:
        CheckArgs(args, 2, 3);
        CopyFolders(PathOf(args[0]), args[1], Flag(args, 2, true));
        return Value();
      case kMoveFolder:
        CheckArgs(args, 2, 2);
        // The source is trimmed so "a/b/" moves b itself; FolderDestination trims the source on
        // its own when the target ends in "/".
        MoveFolder(fso::Trimmed(PathOf(args[0])), FolderDestination(PathOf(args[0]), args[1]));
        return Value();
      case kCreateTextFile:
        CheckArgs(args, 1, 3);
        return Value::FromObject(CreateTextFile(PathOf(args[0]), Flag(args, 1, true), Flag(args, 2, false)));
      case kOpenTextFile: {
        CheckArgs(args, 1, 4);
        fs::path p = PathOf(args[0]);
        const IoMode mode = ModeArg(args, 1);
        const bool create = Flag(args, 2, false);
        if (!fs::exists(p, ec)) {
          // A missing file is 53 when reading or when create is False; with create it is 76 only
          // if a named parent folder is missing, and a bare name is created in the current folder.
          if (mode == kForReading || !create) Raise(kFileNotFound);
          if (!p.parent_path().empty() && !fs::is_directory(p.parent_path(), ec)) Raise(kPathNotFound);
        }
        return Value::FromObject(OpenTextStream(p, mode, UnicodeArg(args, 3)));
      }
      case kGetFile:
        CheckArgs(args, 1, 1);
        return Value::FromObject(GetFile(PathOf(args[0])));
      case kGetFolder:
        CheckArgs(args, 1, 1);
        return Value::FromObject(GetFolder(PathOf(args[0])));
      case kGetFileName:
        CheckArgs(args, 1, 1);
        // Uses the private Trimmed below, so Null gives an empty result rather than Invalid use of
        // Null; "a/b/" gives "b".
        return Value::String(Wide(Trimmed(args[0]).filename()));
      case kGetBaseName:
        CheckArgs(args, 1, 1);
        return Value::String(Wide(Trimmed(args[0]).stem()));
      case kGetExtensionName: {
        CheckArgs(args, 1, 1);
        std::wstring ext = Wide(Trimmed(args[0]).extension());
        // extension() keeps its dot, so "x.tar.gz" gives ".gz" and then "gz".
        return Value::String(ext.empty() ? ext : ext.substr(1));
      }
      case kGetParentFolderName:
        CheckArgs(args, 1, 1);
        return Value::String(Wide(Trimmed(args[0]).parent_path()));
      case kBuildPath: {
        CheckArgs(args, 2, 2);
        std::wstring a = args[0].ToString(), b = args[1].ToString();
        if (a.empty()) return Value::String(b);
        // Leaves exactly one "/" at the join: "a" and "b" give "a/b", "a/" and "/b" give "a/b",
        // and "a/" and "b" are joined as they are.
        if (a.back() != L'/' && (b.empty() || b.front() != L'/')) a += L'/';
        else if (a.back() == L'/' && !b.empty() && b.front() == L'/') b.erase(0, 1);
        return Value::String(a + b);
      }
      case kGetAbsolutePathName: {
        CheckArgs(args, 1, 1);
        // lexically_normal works only on the text and never checks the disk: "/x/./y/../z" becomes
        // "/x/z".
        return Value::String(Wide(fs::absolute(PathOf(args[0]), ec).lexically_normal()));
      }
      case kGetTempName: {
        CheckArgs(args, 0, 0);
        // Seeded once and shared by every FileSystemObject, so successive calls give a run of
        // different names.
        static std::mt19937 random{std::random_device{}()};
        wchar_t buf[32];
        // Masking to 20 bits keeps %05X at exactly five hex digits, so a name is always 12
        // characters, for example 0xABCDE gives "radABCDE.tmp".
        std::swprintf(buf, 32, L"rad%05X.tmp", static_cast<unsigned>(random() & 0xFFFFF));
        return Value::String(buf);
      }
      default:
        Raise(kNoSuchMember);
    }
  }

 private:
  // A path without trailing separators ("a/b/" names "b").
  static fs::path Trimmed(const Value& v) {
    // Null becomes an empty path here instead of raising, unlike PathOf.
    return fso::Trimmed(fs::path(platform::ToUtf8(v.IsNull() ? L"" : v.ToString())));
  }
};

}  // namespace

// Each call makes a new object.
ObjectPtr NewFileSystemObject() { return std::make_shared<FileSystemObject>(); }

}  // namespace vbs
