#include "platform/root.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include "platform/default_config.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr const char* kDefaultRoot = "/var/lib/kestrune";

// Roots this process has initialised already, whole or their folders only.
// Initialisation is idempotent, so a root initialised by another process is
// merely checked again once here. The mutex is held through the whole
// initialisation, so no other thread sees a half-initialised root; it is
// recursive because the registry store it writes through initialises the
// root on first use too.
enum Extent { kFolders, kWhole };
std::recursive_mutex g_initialised_mutex;
std::set<std::string>& InitialisedRoots(Extent extent) {
  static auto* roots = new std::set<std::string>[2];
  return roots[extent];
}

// Creates a folder with the given mode; an existing folder keeps its mode.
// When running as root the folder's group becomes the administrators' group,
// so members can reach what the mode grants the group.
void MakeFolder(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), mode) != 0) {
    if (errno != EEXIST) {
      std::error_code ec;
      std::filesystem::create_directories(path, ec);
      chmod(path.c_str(), mode);
    }
    return;
  }
  chmod(path.c_str(), mode);  // mkdir's mode is reduced by the umask
  const gid_t group = AdministratorsGroupId();
  if (geteuid() == 0 && group != static_cast<gid_t>(-1)) {
    if (chown(path.c_str(), static_cast<uid_t>(-1), group) != 0) {
      // Without the group only the owner reaches the folder: still safe.
    }
  }
}

// Writes the value when it is missing; true when it was written.
bool SetDefault(const registry::Key& key, const wchar_t* name, const std::wstring& value) {
  std::wstring existing;
  return key.GetString(name, &existing) == win::ERROR_FILE_NOT_FOUND &&
         key.SetString(name, value) == win::ERROR_SUCCESS;
}

void WriteProductDefaults(const std::string& root) {
  registry::Key key;
  if (registry::Key::Create(registry::Hive::LocalMachine, registry::kProductKey, &key) !=
      win::ERROR_SUCCESS) {
    return;
  }
  // Only a root that never named its configuration gets the default one: a
  // file that goes missing later must stop the service, not be replaced by
  // an empty configuration. A file already there (an administrator's, or
  // one a backup restored) is kept.
  const std::string config = root + "/config.xml";
  if (SetDefault(key, L"ConfigFile", FromUtf8(config))) WriteDefaultConfiguration(config);
  SetDefault(key, L"LogFile", FromUtf8(root + "/ktlog.txt"));
  SetDefault(key, L"RawFolder", FromUtf8(root + "/spool"));
  SetDefault(key, L"WatchFolder", FromUtf8(root + "/queue"));
  // The first job must find a counter to increase.
  SetDefault(key, L"SerialNumber", L"0");
}

}  // namespace

std::string RootPath() {
  const char* env = std::getenv("KESTRUNE_ROOT");
  std::string root = (env != nullptr && *env != '\0') ? env : kDefaultRoot;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string RootFile(std::string_view relative) {
  return RootPath() + "/" + std::string(relative);
}

std::string RunPath() { return RootFile("run"); }

// The folders alone: the spooler and the kernel objects need no registry
// value, and opening the registry store is most of what a short-lived
// client such as ktprint would spend on the root.
void InitializeRootFolders() {
  const std::string root = RootPath();
  std::lock_guard<std::recursive_mutex> lock(g_initialised_mutex);
  if (!InitialisedRoots(kFolders).insert(root).second) return;
  // The administrators' group reads and writes the root (the manager keeps
  // the registry store, the configuration and the log there too); the
  // set-group-id bit hands that group to every file made in it, so the
  // stores' group modes reach the administrators whoever created them.
  // Others only pass through, to run/.
  MakeFolder(root, 02771);
  // Others may pass through run/ (never list it) to reach the sockets that
  // let them in: the spooler's and the printers' job pipes. Every other
  // object there is the owner's and the group's alone.
  MakeFolder(root + "/run", 02771);
  // Spool and queue files hold print data: the service's alone.
  MakeFolder(root + "/spool", 0700);
  MakeFolder(root + "/queue", 0700);
}

void InitializeRoot() {
  const std::string root = RootPath();
  std::lock_guard<std::recursive_mutex> lock(g_initialised_mutex);
  if (!InitialisedRoots(kWhole).insert(root).second) return;
  InitializeRootFolders();
  WriteProductDefaults(root);
}

std::string AdministratorsGroup() {
  const char* env = std::getenv("KESTRUNE_ADMIN_GROUP");
  return (env != nullptr && *env != '\0') ? env : "lpadmin";
}

gid_t AdministratorsGroupId() {
  std::vector<char> buffer(16384);
  struct group entry;
  struct group* found = nullptr;
  if (getgrnam_r(AdministratorsGroup().c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return static_cast<gid_t>(-1);
  }
  return found->gr_gid;
}

void SetProgramFileMask() { ::umask(kProgramFileMask); }

bool GiveRootAccess(int fd, mode_t mode) {
  const gid_t group = AdministratorsGroupId();
  const bool grouped =
      group != static_cast<gid_t>(-1) && ::fchown(fd, static_cast<uid_t>(-1), group) == 0;
  if (::fchmod(fd, grouped ? mode : (mode & 0700)) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

bool GiveRootAccess(const std::string& path, mode_t mode) {
  const gid_t group = AdministratorsGroupId();
  const bool grouped = group != static_cast<gid_t>(-1) &&
                       ::chown(path.c_str(), static_cast<uid_t>(-1), group) == 0;
  if (::chmod(path.c_str(), grouped ? mode : (mode & 0700)) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

namespace {

// Makes the file at path, with flags, already given its access: it is made
// unnamed in its folder (O_TMPFILE), given GiveRootAccess with mode, and only
// then linked to its name, so no other account ever finds it the maker's
// alone (a member of the group opening a store that root was making failed
// with "access denied"). -1 with errno EEXIST when a file has the name.
// Where the file system cannot make unnamed files, or /proc is missing, the
// file is made owner-only under its name and opened to the group after.
int MakeRootFile(const std::string& path, int flags, mode_t mode) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  FileHandle unnamed(::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (unnamed.valid()) {
    GiveRootAccess(unnamed.get(), mode);
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      // Opened by its name with the caller's flags: a descriptor of the
      // unnamed file would name it "(deleted)" for good. Gone again at once:
      // the caller looks once more.
      const int named = ::open(path.c_str(), flags & ~(O_CREAT | O_EXCL | O_TRUNC));
      if (named < 0 && errno == ENOENT) errno = EEXIST;
      return named;
    }
    if (errno != ENOENT) return -1;
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return -1;
  }
  // Made owner-only, then opened to the group: never wider than meant,
  // whatever the umask.
  const int made = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
  if (made >= 0) GiveRootAccess(made, mode);
  return made;
}

}  // namespace

int OpenRootFile(const std::string& path, int flags, mode_t mode) {
  flags |= O_CLOEXEC;
  for (;;) {
    const int existing = ::open(path.c_str(), flags);
    if (existing >= 0 || errno != ENOENT) return existing;
    const int made = MakeRootFile(path, flags, mode);
    // Made by another between the two: theirs is opened.
    if (made >= 0 || errno != EEXIST) return made;
  }
}

int OpenRootFifo(const std::string& path, mode_t mode) {
  static std::atomic<unsigned> made_here{0};
  for (;;) {
    FileHandle fifo(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    if (fifo.valid()) {
      struct stat st {};
      if (::fstat(fifo.get(), &st) != 0) return -1;
      if (!S_ISFIFO(st.st_mode)) {
        errno = EBADF;
        return -1;
      }
      return fifo.Release();
    }
    if (errno != ENOENT) return -1;
    const std::string own = path + "." + std::to_string(getpid()) + "." +
                            std::to_string(made_here.fetch_add(1)) + ".new";
    if (::mkfifo(own.c_str(), 0600) != 0) return -1;
    GiveRootAccess(own, mode);
    // Another's, made meanwhile, is kept and opened.
    if (::renameat2(AT_FDCWD, own.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
      const int error = errno;
      ::unlink(own.c_str());
      if (error != EEXIST) {
        errno = error;
        return -1;
      }
    }
  }
}

win::DWORD CreateRootFile(const std::string& path, std::string_view bytes, mode_t mode) {
  std::string temp = path + ".XXXXXX";
  FileHandle file(::mkostemp(temp.data(), O_CLOEXEC));  // owner-only until given its mode
  if (!file.valid()) return ErrnoToWin32(errno);
  win::DWORD error = win::ERROR_SUCCESS;
  if (!GiveRootAccess(file.get(), mode) || !WriteFile(file, bytes.data(), bytes.size()) ||
      !SyncFile(file)) {
    error = GetLastError();
  } else if (::link(temp.c_str(), path.c_str()) != 0) {
    error = errno == EEXIST ? win::ERROR_FILE_EXISTS : ErrnoToWin32(errno);
  }
  ::unlink(temp.c_str());
  return error;
}

std::string ExecutablePath() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

std::string ExecutableDir() {
  return std::filesystem::path(ExecutablePath()).parent_path().string();
}

}  // namespace platform
