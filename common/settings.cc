#include "common/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/actions/loadbalancing.h"
#include "common/actions/unreadablepasswords.h"
#include "common/event.h"
#include "common/exception.h"
#include "common/mutex.h"
#include "common/sxp/parser.h"
#include "common/sxp/writer.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "platform/text.h"

namespace {

constexpr const wchar_t* kSourceFile = L"settings";
constexpr const wchar_t* kConfigMutexName = L"Global\\Kestrune Config File";
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::size_t kMaxPathChars = 260;

// The lines the error texts name.
constexpr unsigned kLoadLine = 62;
constexpr unsigned kOpenKeyLine = 97;
constexpr unsigned kReadValueLine = 106;
constexpr unsigned kCreateLine = 130;
constexpr unsigned kWriteLine = 140;
constexpr unsigned kReplaceLine = 150;

[[noreturn]] void ThrowErrno(int errno_value, unsigned line) {
  throw Exception(platform::ErrnoToWin32(errno_value), line, kSourceFile);
}

// A new file beside the target that takes the target's place only when it is
// complete and on disk; until Commit the target stays as it was, and a
// replacement that is not committed is removed.
class ReplacementFile {
 public:
  explicit ReplacementFile(const std::string& target) : target_(Resolved(target)) {
    const std::size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target_.substr(0, slash);
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    temp_ = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkstemp(temp_.data());
    if (fd < 0) ThrowErrno(errno, kCreateLine);
    stream_ = ::fdopen(fd, "w");
    if (stream_ == nullptr) {
      const int error = errno;
      ::close(fd);
      ::unlink(temp_.c_str());
      ThrowErrno(error, kCreateLine);
    }
    KeepTargetsMode(fd);
  }

  ~ReplacementFile() {
    if (stream_ != nullptr) std::fclose(stream_);
    if (!committed_) ::unlink(temp_.c_str());
  }

  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  std::FILE* stream() const { return stream_; }

  void Commit() {
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) ThrowErrno(errno ? errno : EIO, kWriteLine);
    if (::fsync(::fileno(stream_)) != 0) ThrowErrno(errno, kWriteLine);
    std::FILE* stream = stream_;
    stream_ = nullptr;
    if (std::fclose(stream) != 0) ThrowErrno(errno, kWriteLine);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) ThrowErrno(errno, kReplaceLine);
    committed_ = true;
  }

 private:
  // A configuration path that is a symbolic link keeps its link: the file it
  // points to is the one replaced.
  static std::string Resolved(const std::string& target) {
    char* resolved = ::realpath(target.c_str(), nullptr);
    if (resolved == nullptr) return target;
    std::string path(resolved);
    std::free(resolved);
    return path;
  }

  // mkstemp makes the file private; the configuration is shared by the
  // service and the administrators, so it gets the old file's mode and
  // owners (where allowed), or for a new file the mode the state root's
  // shared files have, whatever the umask (a new file in the root takes the
  // root's group).
  void KeepTargetsMode(int fd) const {
    struct stat old {};
    if (::stat(target_.c_str(), &old) != 0) {
      ::fchmod(fd, platform::kSharedFileMode);
      return;
    }
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Not allowed to give the file away: it stays ours, as a rewrite in
      // place by this account would not, but its mode still follows.
    }
    ::fchmod(fd, old.st_mode & 07777);
  }

  std::string target_;
  std::string temp_;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

// A nested action group in load-balancing mode, turned into the equivalent
// action; anything else is returned unchanged.
ActionPtr ConvertChild(const ActionPtr& child);

void ConvertChildren(Actions& children) {
  for (ActionPtr& child : children.children()) child = ConvertChild(child);
}

ActionPtr ConvertChild(const ActionPtr& child) {
  auto* list = dynamic_cast<ActionList*>(child.get());
  if (list == nullptr) return child;
  ConvertChildren(list->children());
  if (!list->EnableLoadBalancing()) return child;
  auto balancing = std::make_shared<LoadBalancing>();
  balancing->SetUid(list->Uid());
  balancing->children().children() = list->children().children();
  return balancing;
}

}  // namespace

const SXP::Tag Settings::kClassTag("Settings");

std::wstring Settings::GetConfigFilePath() {
  platform::registry::Key key;
  win::DWORD error = platform::registry::Key::Open(platform::registry::Hive::LocalMachine,
                                                   platform::registry::kProductKey, &key);
  if (error != win::ERROR_SUCCESS) throw Exception(error, kOpenKeyLine, kSourceFile);
  std::wstring path;
  error = key.GetString(L"ConfigFile", &path, kMaxPathChars);
  if (error != win::ERROR_SUCCESS) throw Exception(error, kReadValueLine, kSourceFile);
  return path;
}

void Settings::Load() { Load(GetConfigFilePath()); }

void Settings::Load(const std::wstring& path) {
  Mutex mutex(kConfigMutexName);
  const MutexLock lock(mutex);
  SXP::CParser parser(this);
  if (parser.Parse(platform::ToUtf8(path)) != SXP::CParser::kOk) {
    throw Exception(L"Cannot read settings file", kLoadLine, kSourceFile);
  }
  ConvertLoadBalancingLists();
  LogUnreadablePasswords(ports_.Before());
  for (const auto& port : ports_.ports()) LogUnreadablePasswords(port->actions());
  LogUnreadablePasswords(ports_.After());
}

void Settings::Save(const std::wstring& path) const {
  Mutex mutex(kConfigMutexName);
  const MutexLock lock(mutex);
  ReplacementFile file(platform::ToUtf8(path));
  std::fputs(kDeclaration, file.stream());
  SXP::Writer writer(file.stream());
  writer.WriteObject(*this, SXP::Attributes());
  file.Commit();
}

void Settings::SaveAndNotify() const {
  Save(GetConfigFilePath());
  EventLoadConfig event;
  event.Set();
}

void Settings::StoreInstalledDriverNames() {
  for (const auto& port : ports_.ports()) port->SetDriverName(port->GetInstalledDriverName());
}

void Settings::ConvertLoadBalancingLists() {
  for (const auto& port : ports_.ports()) ConvertChildren(port->actions().children());
}

void Settings::WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const {
  writer.BeginObject(kClassTag, attributes);
  writer.WriteObject(ports_, attributes);
  writer.EndObject(kClassTag);
}

void Settings::BeginElement(SXP::IParser& parser, SXP::IElement& element) {
  if (element.IsA(Ports::kClassTag)) parser.ReadObject(&ports_);
}
