#include "platform/object_name.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/root.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr std::size_t kMaxFileName = 255;
// Room left for the ".lock" beside a pipe's socket.
constexpr std::size_t kLockSuffixRoom = 8;

bool StartsWith(std::wstring_view text, std::wstring_view prefix, bool fold) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    wchar_t a = text[i], b = prefix[i];
    if (fold) {
      if (a >= L'A' && a <= L'Z') a = a - L'A' + L'a';
      if (b >= L'A' && b <= L'Z') b = b - L'A' + L'a';
    }
    if (a != b) return false;
  }
  return true;
}

bool Plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

std::string Encode(std::string_view utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  for (const unsigned char c : utf8) {
    if (Plain(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// FNV-1a with 128 bits: stable across builds and machines, which is all a
// file name needs; names are chosen by administrators, not by strangers.
std::string Hash128(std::string_view bytes) {
  unsigned __int128 h = (static_cast<unsigned __int128>(0x6c62272e07bb0142ULL) << 64) |
                        0x62b821756295c58dULL;
  const unsigned __int128 prime = (static_cast<unsigned __int128>(1) << 88) | 0x13B;
  for (const unsigned char c : bytes) {
    h ^= c;
    h *= prime;
  }
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(h >> 64),
                static_cast<unsigned long long>(h));
  return text;
}

const char* Prefix(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Event: return "event.";
    case ObjectKind::Mutex: return "mutex.";
    case ObjectKind::Pipe: return "pipe.";
  }
  return "object.";
}

}  // namespace

win::DWORD ObjectPath(ObjectKind kind, std::wstring_view name, std::string* path) {
  std::wstring key(name);
  if (kind == ObjectKind::Pipe) {
    constexpr std::wstring_view kPipePrefix = L"\\\\.\\pipe\\";
    if (!StartsWith(key, kPipePrefix, true)) return win::ERROR_INVALID_NAME;
    key.erase(0, kPipePrefix.size());
    for (wchar_t& c : key) {
      if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
    }
  } else if (StartsWith(key, L"Global\\", false)) {
    key.erase(0, 7);
  } else if (StartsWith(key, L"Local\\", false)) {
    key.erase(0, 6);
  }
  if (key.empty()) return win::ERROR_INVALID_NAME;

  const std::string folder = RunPath() + "/";
  const std::string utf8 = ToUtf8(key);
  std::string file = Prefix(kind) + Encode(utf8);
  const std::size_t limit =
      kind == ObjectKind::Pipe ? kMaxSocketPath : kMaxFileName - kLockSuffixRoom + folder.size();
  if (file.size() > kMaxFileName - kLockSuffixRoom || folder.size() + file.size() > limit) {
    file = std::string(Prefix(kind)) + "~" + Hash128(utf8);
    if (folder.size() + file.size() > limit) return win::ERROR_FILENAME_EXCED_RANGE;
  }
  *path = folder + file;
  return win::ERROR_SUCCESS;
}

void PrepareRunFolder() { InitializeRootFolders(); }

void ApplyObjectAccess(int fd) { (void)GiveRootAccess(fd, kSharedFileMode); }

void ApplyObjectAccess(const std::string& path) { (void)GiveRootAccess(path, kSharedFileMode); }

bool MayUseObjects(uid_t uid, gid_t gid) {
  if (uid == 0 || uid == geteuid()) return true;
  const gid_t group = AdministratorsGroupId();
  return group != static_cast<gid_t>(-1) && (gid == group || IsAdministratorAccount(uid));
}

}  // namespace platform
