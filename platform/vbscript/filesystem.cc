// The basics of Scripting.FileSystemObject: existence tests, creating,
// copying, moving and deleting files and folders, text files to read and
// write, and the parts of a path. Text files are UTF-8 (the platform's code
// page) or, with the Unicode format, UTF-16LE with a byte-order mark; lines
// are written with LF, as the platform's text files end them, and read with
// either LF or CR LF. Text files are read as the script asks, a line at a
// time.
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "platform/text.h"
#include "platform/vbscript/objects.h"

namespace fs = std::filesystem;

namespace vbs {
namespace {

fs::path PathOf(const Value& v) {
  if (v.IsNull()) Raise(kInvalidUseOfNull);
  return fs::path(platform::ToUtf8(v.ToString()));
}

std::wstring Wide(const fs::path& p) { return platform::FromUtf8(p.string()); }

[[noreturn]] void RaiseFor(const std::error_code& ec, std::int32_t fallback) {
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) Raise(kPermissionDenied);
  if (ec == std::errc::file_exists) Raise(kFileAlreadyExists);
  if (ec == std::errc::no_such_file_or_directory) Raise(fallback);
  Raise(fallback == kFileNotFound ? kPathNotFound : fallback);
}

enum IoMode { kForReading = 1, kForWriting = 2, kForAppending = 8 };

// A text file open for reading, writing or appending. Reading goes line by
// line through the file, so a script can walk a file far larger than the
// texts it may hold; a UTF-16 file is read whole.
class TextStream : public Object {
 public:
  TextStream(const fs::path& path, IoMode mode, bool unicode) : mode_(mode), unicode_(unicode) {
    if (mode == kForReading) {
      in_.open(path, std::ios::binary);
      if (!in_) Raise(kFileNotFound);
      char bom[3] = {};
      in_.read(bom, 3);
      const std::streamsize got = in_.gcount();
      const bool utf16_bom = got >= 2 && static_cast<unsigned char>(bom[0]) == 0xFF &&
                             static_cast<unsigned char>(bom[1]) == 0xFE;
      const bool utf8_bom = got == 3 && std::string(bom, 3) == "\xEF\xBB\xBF";
      in_.clear();
      in_.seekg(utf16_bom ? 2 : utf8_bom ? 3 : 0);
      if (utf16_bom || unicode_) {
        std::string bytes((std::istreambuf_iterator<char>(in_)), std::istreambuf_iterator<char>());
        CheckStringLength(bytes.size() / 2);
        pending_ = platform::FromUtf16LeBytes(bytes);
        whole_ = true;
      }
      return;
    }
    const bool existed = fs::exists(path);
    out_.open(path, std::ios::binary | (mode == kForAppending ? std::ios::app : std::ios::trunc));
    if (!out_) Raise(kPermissionDenied);
    if (unicode_ && (mode == kForWriting || !existed)) out_.write("\xFF\xFE", 2);
  }

  std::wstring TypeName() const override { return L"TextStream"; }
  int GetId(const std::wstring& name) override {
    static const MemberTable t{{L"ReadLine", 1}, {L"ReadAll", 2}, {L"Read", 3}, {L"Write", 4},
                               {L"WriteLine", 5}, {L"WriteBlankLines", 6}, {L"Close", 7},
                               {L"AtEndOfStream", 8}, {L"SkipLine", 9}, {L"Line", 10}};
    return t.Find(name);
  }

  Value Invoke(int id, InvokeKind kind, std::vector<Value>& args) override {
    if (kind == InvokeKind::kLet || kind == InvokeKind::kSet) Raise(kNoSuchMember);
    switch (id) {
      case 1: case 9: {
        CheckArgs(args, 0, 0);
        Reading();
        if (AtEnd()) Raise(kInputPastEnd);
        std::wstring line;
        for (;;) {
          const size_t end = pending_.find(L'\n', pos_);
          if (end != std::wstring::npos) {
            line.append(pending_, pos_, end - pos_);
            pos_ = end + 1;
            break;
          }
          line.append(pending_, pos_, std::wstring::npos);
          pos_ = pending_.size();
          CheckStringLength(line.size());
          if (!Fill()) break;
        }
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        ++line_;
        return id == 1 ? Value::String(line) : Value();
      }
      case 2: {
        CheckArgs(args, 0, 0);
        Reading();
        std::wstring rest = pending_.substr(std::min(pos_, pending_.size()));
        pos_ = pending_.size();
        while (Fill()) {
          CheckStringLength(rest.size() + pending_.size());
          rest += pending_;
          pos_ = pending_.size();
        }
        return Value::String(rest);
      }
      case 3: {
        CheckArgs(args, 1, 1);
        Reading();
        std::int32_t n = args[0].ToLong();
        if (n < 0) Raise(kInvalidCall);
        if (AtEnd()) Raise(kInputPastEnd);
        std::wstring part;
        while (part.size() < static_cast<size_t>(n) && !AtEnd()) {
          const size_t take = std::min(static_cast<size_t>(n) - part.size(), pending_.size() - pos_);
          part.append(pending_, pos_, take);
          pos_ += take;
        }
        return Value::String(part);
      }
      case 4: CheckArgs(args, 1, 1); Put(args[0].ToString()); return Value();
      case 5: CheckArgs(args, 0, 1); Put((args.empty() ? L"" : args[0].ToString()) + L"\n"); return Value();
      case 6: {
        CheckArgs(args, 1, 1);
        std::int32_t n = args[0].ToLong();
        if (n < 0) Raise(kInvalidCall);
        CheckStringLength(static_cast<size_t>(n));
        Put(std::wstring(static_cast<size_t>(n), L'\n'));
        return Value();
      }
      case 7: CheckArgs(args, 0, 0); if (out_.is_open()) out_.close(); closed_ = true; return Value();
      case 8: CheckArgs(args, 0, 0); Reading(); return Value::Boolean(AtEnd());
      case 10: CheckArgs(args, 0, 0); return Value::Long(line_);
      default: Raise(kNoSuchMember);
    }
  }

 private:
  void Reading() const {
    if (closed_ || mode_ != kForReading) Raise(kBadFileMode);
  }

  // The next line of the file (with its LF) as the pending text; false at
  // the end of the file.
  bool Fill() {
    if (whole_ || !in_) return false;
    std::string bytes;
    if (!std::getline(in_, bytes)) return false;
    if (!in_.eof()) bytes.push_back('\n');
    pending_ = platform::FromUtf8(bytes);
    pos_ = 0;
    return true;
  }

  bool AtEnd() {
    while (pos_ >= pending_.size()) {
      if (!Fill()) return true;
    }
    return false;
  }

  void Put(const std::wstring& s) {
    if (closed_ || mode_ == kForReading) Raise(kBadFileMode);
    std::string bytes = unicode_ ? platform::ToUtf16LeBytes(s) : platform::ToUtf8(s);
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out_) Raise(57);
  }

  IoMode mode_;
  bool unicode_;
  bool closed_ = false;
  bool whole_ = false;     // the file was read at once (UTF-16)
  std::ifstream in_;
  std::wstring pending_;  // text read but not yet handed out, from pos_
  size_t pos_ = 0;
  std::int32_t line_ = 1;
  std::ofstream out_;
};

enum FsoMember {
  kFileExists = 1, kFolderExists, kCreateFolder, kDeleteFile, kDeleteFolder, kCopyFile,
  kMoveFile, kCopyFolder, kMoveFolder, kCreateTextFile, kOpenTextFile, kGetFileName,
  kGetBaseName, kGetExtensionName, kGetParentFolderName, kBuildPath, kGetAbsolutePathName,
  kGetTempName,
};

bool Flag(const std::vector<Value>& args, size_t i, bool fallback) {
  return args.size() > i && !args[i].IsEmpty() ? args[i].ToBoolean() : fallback;
}

// The folder a copy or move goes to: a target ending in "/" means "into".
fs::path Destination(const fs::path& source, const Value& target) {
  std::wstring t = target.ToString();
  fs::path dest = PathOf(target);
  if (!t.empty() && t.back() == L'/') return dest / source.filename();
  return dest;
}

class FileSystemObject : public Object {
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
        {L"GetTempName", kGetTempName}};
    return t.Find(name);
  }

  Value Invoke(int id, InvokeKind kind, std::vector<Value>& args) override {
    if (kind == InvokeKind::kLet || kind == InvokeKind::kSet) Raise(kNoSuchMember);
    std::error_code ec;
    switch (id) {
      case kFileExists: {
        CheckArgs(args, 1, 1);
        return Value::Boolean(fs::is_regular_file(PathOf(args[0]), ec));
      }
      case kFolderExists:
        CheckArgs(args, 1, 1);
        return Value::Boolean(fs::is_directory(PathOf(args[0]), ec));
      case kCreateFolder: {
        CheckArgs(args, 1, 1);
        fs::path p = PathOf(args[0]);
        if (fs::exists(p, ec)) Raise(kFileAlreadyExists);
        if (!fs::create_directory(p, ec)) RaiseFor(ec, kPathNotFound);
        return Value();
      }
      case kDeleteFile: {
        CheckArgs(args, 1, 2);
        fs::path p = PathOf(args[0]);
        if (!fs::is_regular_file(p, ec)) Raise(kFileNotFound);
        if (!fs::remove(p, ec)) RaiseFor(ec, kFileNotFound);
        return Value();
      }
      case kDeleteFolder: {
        CheckArgs(args, 1, 2);
        fs::path p = PathOf(args[0]);
        if (!fs::is_directory(p, ec)) Raise(kPathNotFound);
        if (fs::remove_all(p, ec) == static_cast<std::uintmax_t>(-1) || ec) RaiseFor(ec, kPathNotFound);
        return Value();
      }
      case kCopyFile: case kMoveFile: {
        CheckArgs(args, 2, id == kCopyFile ? 3 : 2);
        fs::path from = PathOf(args[0]);
        if (!fs::is_regular_file(from, ec)) Raise(kFileNotFound);
        fs::path to = Destination(from, args[1]);
        if (fs::is_directory(to, ec)) to /= from.filename();
        const bool overwrite = id == kCopyFile && Flag(args, 2, true);
        if (fs::exists(to, ec) && !overwrite) Raise(kFileAlreadyExists);
        if (id == kCopyFile) {
          if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) RaiseFor(ec, kPathNotFound);
        } else {
          fs::rename(from, to, ec);
          if (ec == std::errc::cross_device_link) {
            ec.clear();
            if (fs::copy_file(from, to, ec)) fs::remove(from, ec);
          }
          if (ec) RaiseFor(ec, kPathNotFound);
        }
        return Value();
      }
      case kCopyFolder: case kMoveFolder: {
        CheckArgs(args, 2, id == kCopyFolder ? 3 : 2);
        fs::path from = PathOf(args[0]);
        if (!fs::is_directory(from, ec)) Raise(kPathNotFound);
        fs::path to = Destination(from, args[1]);
        if (id == kCopyFolder) {
          auto opts = fs::copy_options::recursive;
          if (Flag(args, 2, true)) opts |= fs::copy_options::overwrite_existing;
          else if (fs::exists(to, ec)) Raise(kFileAlreadyExists);
          fs::copy(from, to, opts, ec);
        } else {
          if (fs::exists(to, ec)) Raise(kFileAlreadyExists);
          fs::rename(from, to, ec);
        }
        if (ec) RaiseFor(ec, kPathNotFound);
        return Value();
      }
      case kCreateTextFile: {
        CheckArgs(args, 1, 3);
        fs::path p = PathOf(args[0]);
        if (!Flag(args, 1, true) && fs::exists(p, ec)) Raise(kFileAlreadyExists);
        if (!p.parent_path().empty() && !fs::is_directory(p.parent_path(), ec)) Raise(kPathNotFound);
        return Value::FromObject(std::make_shared<TextStream>(p, kForWriting, Flag(args, 2, false)));
      }
      case kOpenTextFile: {
        CheckArgs(args, 1, 4);
        fs::path p = PathOf(args[0]);
        std::int32_t mode = args.size() > 1 && !args[1].IsEmpty() ? args[1].ToLong() : kForReading;
        if (mode != kForReading && mode != kForWriting && mode != kForAppending) Raise(kInvalidCall);
        const bool create = Flag(args, 2, false);
        std::int32_t format = args.size() > 3 && !args[3].IsEmpty() ? args[3].ToLong() : 0;
        if (!fs::exists(p, ec)) {
          if (mode == kForReading || !create) Raise(kFileNotFound);
          if (!p.parent_path().empty() && !fs::is_directory(p.parent_path(), ec)) Raise(kPathNotFound);
        }
        return Value::FromObject(std::make_shared<TextStream>(p, static_cast<IoMode>(mode), format == -1));
      }
      case kGetFileName:
        CheckArgs(args, 1, 1);
        return Value::String(Wide(Trimmed(args[0]).filename()));
      case kGetBaseName:
        CheckArgs(args, 1, 1);
        return Value::String(Wide(Trimmed(args[0]).stem()));
      case kGetExtensionName: {
        CheckArgs(args, 1, 1);
        std::wstring ext = Wide(Trimmed(args[0]).extension());
        return Value::String(ext.empty() ? ext : ext.substr(1));
      }
      case kGetParentFolderName:
        CheckArgs(args, 1, 1);
        return Value::String(Wide(Trimmed(args[0]).parent_path()));
      case kBuildPath: {
        CheckArgs(args, 2, 2);
        std::wstring a = args[0].ToString(), b = args[1].ToString();
        if (a.empty()) return Value::String(b);
        if (a.back() != L'/' && (b.empty() || b.front() != L'/')) a += L'/';
        else if (a.back() == L'/' && !b.empty() && b.front() == L'/') b.erase(0, 1);
        return Value::String(a + b);
      }
      case kGetAbsolutePathName: {
        CheckArgs(args, 1, 1);
        return Value::String(Wide(fs::absolute(PathOf(args[0]), ec).lexically_normal()));
      }
      case kGetTempName: {
        CheckArgs(args, 0, 0);
        static std::mt19937 random{std::random_device{}()};
        wchar_t buf[32];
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
    std::wstring s = v.IsNull() ? L"" : v.ToString();
    while (s.size() > 1 && s.back() == L'/') s.pop_back();
    return fs::path(platform::ToUtf8(s));
  }
};

}  // namespace

ObjectPtr NewFileSystemObject() { return std::make_shared<FileSystemObject>(); }

}  // namespace vbs
