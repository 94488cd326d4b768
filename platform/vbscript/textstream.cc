// Scripting.FileSystemObject's TextStream: a text file open for reading,
// writing or appending. Text files are UTF-8 (the platform's code page) or,
// with the Unicode format, UTF-16LE with a byte-order mark; lines are written
// with LF, as the platform's text files end them, and read with either LF or
// CR LF.
#include <fstream>

#include "platform/text.h"
#include "platform/vbscript/filesystem.h"

namespace vbs::fso {
namespace {

// A text file open for reading, writing or appending. Reading goes line by
// line through the file, so a script can walk a file far larger than the
// texts it may hold; a UTF-16 file is read whole.
class TextStream final : public Object {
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

}  // namespace

ObjectPtr OpenTextStream(const fs::path& path, IoMode mode, bool unicode) {
  return std::make_shared<TextStream>(path, mode, unicode);
}

}  // namespace vbs::fso
