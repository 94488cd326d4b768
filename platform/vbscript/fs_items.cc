// The File and Folder objects of Scripting.FileSystemObject and a folder's
// Files and SubFolders collections. An object holds the absolute path of
// its entry and reads the disk on every member, as the object's own do: a
// property always tells the entry as it is now, and a collection lists the
// folder as it is when asked.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>

#include "platform/com/oledate.h"
#include "platform/vbscript/filesystem.h"

namespace vbs::fso {
namespace {

// Attribute bits as the object reports them.
enum Attribute : std::int32_t { kReadOnly = 1, kHidden = 2, kDirectory = 16, kAlias = 1024 };

enum ItemMember {
  kPath = kDefaultMember, kName, kShortName, kSize, kParentFolder, kAttributes, kCopy, kMove,
  kDelete, kDateCreated, kDateLastModified, kDateLastAccessed, kType, kOpenAsTextStream,
  kIsRootFolder, kFiles, kSubFolders, kCreateTextFile, kCount, kItem,
};

// A size as a number: Long while it fits, else Double.
Value SizeValue(std::uintmax_t size) {
  return size <= 0x7FFFFFFFu ? Value::Long(static_cast<std::int32_t>(size)) : Value::Double(static_cast<double>(size));
}

Value DateOf(const struct statx_timestamp& t) {
  const auto since = std::chrono::seconds{t.tv_sec} + std::chrono::nanoseconds{t.tv_nsec};
  return Value::Date(platform::com::LocalDateFromTimePoint(
      std::chrono::system_clock::time_point{std::chrono::duration_cast<std::chrono::system_clock::duration>(since)}));
}

// A date of the entry. The creation time is the birth time where the file
// system keeps one, else the last modification (the oldest time POSIX
// keeps for sure).
Value EntryDate(const fs::path& p, int member, std::int32_t missing) {
  struct statx st {};
  if (statx(AT_FDCWD, p.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
    RaiseFor(std::error_code(errno, std::generic_category()), missing);
  }
  if (member == kDateLastAccessed) return DateOf(st.stx_atime);
  if (member == kDateCreated && (st.stx_mask & STATX_BTIME)) return DateOf(st.stx_btime);
  return DateOf(st.stx_mtime);
}

std::int32_t AttributesOf(const fs::path& p, bool folder) {
  std::int32_t bits = folder ? kDirectory : 0;
  if (IsReadOnly(p)) bits |= kReadOnly;
  const std::string name = p.filename().string();
  if (name.size() > 1 && name[0] == '.') bits |= kHidden;
  std::error_code ec;
  if (fs::is_symlink(p, ec)) bits |= kAlias;
  return bits;
}

// The ReadOnly bit is the one attribute a POSIX file can take: it clears or
// gives back the owner's right to write. Others are ignored.
void SetReadOnly(const fs::path& p, bool read_only) {
  std::error_code ec;
  fs::permissions(p, fs::perms::owner_write, read_only ? fs::perm_options::remove : fs::perm_options::add, ec);
  if (ec) RaiseFor(ec, kFileNotFound);
}

// "TXT File" for a.txt, "File" without an extension: how the object names a
// type that no program registered.
std::wstring TypeOf(const fs::path& p) {
  std::string ext = p.extension().string();
  if (ext.size() <= 1) return L"File";
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
  return Wide(ext.substr(1)) + L" File";
}

std::uintmax_t FolderSize(const fs::path& p) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_ec;
    if (it->is_regular_file(kind_ec) && !it->is_symlink(kind_ec)) total += it->file_size(kind_ec);
  }
  if (ec) RaiseFor(ec, kPathNotFound);
  return total;
}

ObjectPtr NewFolder(const fs::path& p);
ObjectPtr NewFile(const fs::path& p);

// What File and Folder share: path, names, parent, copy, move, delete.
class Entry : public Object {
 public:
  Entry(fs::path path, bool folder) : path_(std::move(path)), folder_(folder) {}

  Value Invoke(int id, InvokeKind kind, std::vector<Value>& args) override {
    if (kind == InvokeKind::kSet) Raise(kNoSuchMember);
    if (kind == InvokeKind::kLet && id != kAttributes) Raise(kNoSuchMember);
    switch (id) {
      case kPath: CheckArgs(args, 0, 0); return Value::String(Wide(path_));
      case kName: case kShortName: CheckArgs(args, 0, 0); return Value::String(Wide(path_.filename()));
      case kParentFolder:
        CheckArgs(args, 0, 0);
        return Value::FromObject(path_.has_relative_path() ? NewFolder(path_.parent_path()) : nullptr);
      case kCopy:
        CheckArgs(args, 1, 2);
        if (folder_) CopyFolder(Existing(), FolderDestination(path_, args[0]), Flag(args, 1, true));
        else CopyFile(Existing(), FileDestination(path_, args[0]), Flag(args, 1, true));
        return Value();
      case kMove: {
        CheckArgs(args, 1, 1);
        fs::path to = folder_ ? FolderDestination(path_, args[0]) : FileDestination(path_, args[0]);
        if (folder_) MoveFolder(Existing(), to);
        else MoveFile(Existing(), to);
        path_ = Absolute(to);  // the object follows its entry
        return Value();
      }
      case kDelete:
        CheckArgs(args, 0, 1);
        if (folder_) DeleteFolder(Existing());
        else DeleteFile(Existing(), Flag(args, 0, false));
        return Value();
      default:
        return Own(id, kind, args);
    }
  }

  // The absolute, normal form of a path without trailing separators: the
  // path the objects hold and show.
  static fs::path Absolute(const fs::path& p) {
    std::error_code ec;
    return Trimmed(fs::absolute(p, ec).lexically_normal());
  }

 protected:
  // The members of a File or of a Folder alone.
  virtual Value Own(int id, InvokeKind kind, std::vector<Value>& args) = 0;

  // The entry's path, checked to be there still (53 for a file, 76 for a
  // folder).
  const fs::path& Existing() const {
    std::error_code ec;
    if (folder_ ? !fs::is_directory(path_, ec) : !fs::is_regular_file(path_, ec)) Raise(Missing());
    return path_;
  }
  std::int32_t Missing() const { return folder_ ? kPathNotFound : kFileNotFound; }

  fs::path path_;
  const bool folder_;
};

class File final : public Entry {
 public:
  explicit File(fs::path path) : Entry(std::move(path), false) {}
  std::wstring TypeName() const override { return L"File"; }
  int GetId(const std::wstring& name) override {
    static const MemberTable t{
        {L"Path", kPath}, {L"Name", kName}, {L"ShortName", kShortName}, {L"Size", kSize},
        {L"ParentFolder", kParentFolder}, {L"Attributes", kAttributes}, {L"Copy", kCopy},
        {L"Move", kMove}, {L"Delete", kDelete}, {L"DateCreated", kDateCreated},
        {L"DateLastModified", kDateLastModified}, {L"DateLastAccessed", kDateLastAccessed},
        {L"Type", kType}, {L"OpenAsTextStream", kOpenAsTextStream}};
    return t.Find(name);
  }

 private:
  Value Own(int id, InvokeKind kind, std::vector<Value>& args) override {
    switch (id) {
      case kSize: {
        CheckArgs(args, 0, 0);
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(Existing(), ec);
        if (ec) RaiseFor(ec, kFileNotFound);
        return SizeValue(size);
      }
      case kAttributes:
        if (kind == InvokeKind::kLet) {
          CheckArgs(args, 1, 1);
          SetReadOnly(Existing(), (args[0].ToLong() & kReadOnly) != 0);
          return Value();
        }
        CheckArgs(args, 0, 0);
        return Value::Long(AttributesOf(Existing(), false));
      case kDateCreated: case kDateLastModified: case kDateLastAccessed:
        CheckArgs(args, 0, 0);
        return EntryDate(path_, id, kFileNotFound);
      case kType: CheckArgs(args, 0, 0); return Value::String(TypeOf(path_));
      case kOpenAsTextStream: {
        CheckArgs(args, 0, 2);
        return Value::FromObject(OpenTextStream(Existing(), ModeArg(args, 0), UnicodeArg(args, 1)));
      }
      default: Raise(kNoSuchMember);
    }
  }
};

// A folder's files or subfolders, listed in name order when asked.
class Listing final : public Object {
 public:
  Listing(fs::path folder, bool folders) : folder_(std::move(folder)), folders_(folders) {}
  std::wstring TypeName() const override { return folders_ ? L"Folders" : L"Files"; }
  int GetId(const std::wstring& name) override {
    static const MemberTable t{{L"Item", kItem}, {L"Count", kCount}};
    const int id = t.Find(name);
    return id == kItem ? kDefaultMember : id;
  }

  Value Invoke(int id, InvokeKind kind, std::vector<Value>& args) override {
    if (kind == InvokeKind::kLet || kind == InvokeKind::kSet) Raise(kNoSuchMember);
    if (id == kCount) {
      CheckArgs(args, 0, 0);
      return Value::Long(static_cast<std::int32_t>(Entries().size()));
    }
    if (id != kDefaultMember) Raise(kNoSuchMember);
    CheckArgs(args, 1, 1);
    // Only a name in this folder: no separators, no way up or out.
    const std::wstring name = args[0].ToString();
    if (name.empty() || name == L"." || name == L".." || name.find(L'/') != std::wstring::npos) Raise(Missing());
    const fs::path p = folder_ / PathOf(args[0]);
    std::error_code ec;
    if (folders_ ? !fs::is_directory(p, ec) : !fs::is_regular_file(p, ec)) Raise(Missing());
    return Value::FromObject(folders_ ? NewFolder(p) : NewFile(p));
  }

  std::vector<Value> Items() override {
    std::vector<Value> items;
    for (const fs::path& p : Entries()) items.push_back(Value::FromObject(folders_ ? NewFolder(p) : NewFile(p)));
    return items;
  }

 private:
  std::int32_t Missing() const { return folders_ ? kPathNotFound : kFileNotFound; }

  std::vector<fs::path> Entries() const { return ListFolder(folder_, folders_); }

  fs::path folder_;
  bool folders_;
};

class Folder final : public Entry {
 public:
  explicit Folder(fs::path path) : Entry(std::move(path), true) {}
  std::wstring TypeName() const override { return L"Folder"; }
  int GetId(const std::wstring& name) override {
    static const MemberTable t{
        {L"Path", kPath}, {L"Name", kName}, {L"ShortName", kShortName}, {L"Size", kSize},
        {L"ParentFolder", kParentFolder}, {L"IsRootFolder", kIsRootFolder}, {L"Files", kFiles},
        {L"SubFolders", kSubFolders}, {L"Copy", kCopy}, {L"Move", kMove}, {L"Delete", kDelete},
        {L"CreateTextFile", kCreateTextFile}};
    return t.Find(name);
  }

 private:
  Value Own(int id, InvokeKind, std::vector<Value>& args) override {
    switch (id) {
      case kSize: CheckArgs(args, 0, 0); return SizeValue(FolderSize(Existing()));
      case kIsRootFolder: CheckArgs(args, 0, 0); return Value::Boolean(!path_.has_relative_path());
      case kFiles: case kSubFolders:
        CheckArgs(args, 0, 0);
        return Value::FromObject(std::make_shared<Listing>(Existing(), id == kSubFolders));
      case kCreateTextFile:
        CheckArgs(args, 1, 3);
        return Value::FromObject(CreateTextFile(Existing() / PathOf(args[0]), Flag(args, 1, true), Flag(args, 2, false)));
      default: Raise(kNoSuchMember);
    }
  }
};

ObjectPtr NewFolder(const fs::path& p) { return std::make_shared<Folder>(p); }
ObjectPtr NewFile(const fs::path& p) { return std::make_shared<File>(p); }

}  // namespace

ObjectPtr GetFile(const fs::path& path) {
  const fs::path p = Entry::Absolute(path);
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) Raise(kFileNotFound);
  return NewFile(p);
}

ObjectPtr GetFolder(const fs::path& path) {
  const fs::path p = Entry::Absolute(path);
  std::error_code ec;
  if (!fs::is_directory(p, ec)) Raise(kPathNotFound);
  return NewFolder(p);
}

}  // namespace vbs::fso
