#include "platform/root.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include "platform/default_config.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/group_list.h"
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
// The folder's group becomes the administrators' group where its maker may
// give it, so members can reach what the mode grants the group. A
// set-group-id bit in mode is given only with that group: a root that
// carries the bit names the administrators' group (AdministratorsGroup).
// The group is given before the mode, so the bit never shows with another.
void MakeFolder(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), mode & 0777) != 0) {
    if (errno != EEXIST) {
      std::error_code ec;
      std::filesystem::create_directories(path, ec);
      chmod(path.c_str(), mode & ~S_ISGID);
    }
    return;
  }
  const gid_t group = AdministratorsGroupId();
  const bool grouped = group != static_cast<gid_t>(-1) &&
                       chown(path.c_str(), static_cast<uid_t>(-1), group) == 0;
  // mkdir's mode is reduced by the umask.
  chmod(path.c_str(), grouped ? mode : (mode & ~S_ISGID));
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
  if (SetDefault(key, L"ConfigFile", FromUtf8(config))) (void)WriteDefaultConfiguration(config);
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

namespace {

// The root's group, when the root carries the set-group-id bit.
bool RootGroup(gid_t* group) {
  struct stat st {};
  if (stat(RootPath().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_ISGID) == 0) {
    return false;
  }
  *group = st.st_gid;
  return true;
}

std::string ConfiguredAdministratorsGroup() {
  const char* env = std::getenv("KESTRUNE_ADMIN_GROUP");
  return (env != nullptr && *env != '\0') ? env : "lpadmin";
}

}  // namespace

std::string AdministratorsGroup() {
  gid_t gid;
  if (!RootGroup(&gid)) return ConfiguredAdministratorsGroup();
  std::vector<char> buffer(16384);
  struct group entry;
  struct group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::to_string(gid);
  }
  return found->gr_name;
}

gid_t AdministratorsGroupId() {
  gid_t gid;
  if (RootGroup(&gid)) return gid;
  std::vector<char> buffer(16384);
  struct group entry;
  struct group* found = nullptr;
  if (getgrnam_r(ConfiguredAdministratorsGroup().c_str(), &entry, buffer.data(), buffer.size(),
                 &found) != 0 ||
      found == nullptr) {
    return static_cast<gid_t>(-1);
  }
  return found->gr_gid;
}

bool IsAdministratorAccount(uid_t uid) {
  if (uid == 0) return true;
  const gid_t group = AdministratorsGroupId();
  return group != static_cast<gid_t>(-1) && IsMemberOf(uid, group);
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

// Makes the file at path, published (file.h's NewFile) with GiveRootAccess
// and mode, and opens it by its name with the caller's flags: a
// descriptor of an unnamed file would name it "(deleted)" for good. Returns
// -1 with errno EEXIST when another process made a file of that name
// meanwhile, or removed this one before it was opened: the caller then looks
// once more.
int MakeRootFile(const std::string& path, int flags, mode_t mode) {
  NewFile made;
  if (!made.MakeFile(path, 0600)) return -1;
  // The file is this process's own, which GiveRootAccess never refuses
  // (where the group cannot be given, the owner's bits are).
  (void)GiveRootAccess(made.fd(), mode);
  if (!made.Publish()) return -1;
  const int named = ::open(path.c_str(), flags & ~(O_CREAT | O_EXCL | O_TRUNC));
  if (named < 0 && errno == ENOENT) errno = EEXIST;
  return named;
}

}  // namespace

int OpenRootFile(const std::string& path, int flags, mode_t mode) {
  flags |= O_CLOEXEC;
  for (;;) {
    const int existing = ::open(path.c_str(), flags);
    if (existing >= 0 || errno != ENOENT) return existing;
    const int made = MakeRootFile(path, flags, mode);
    // When another process made the file between the two calls, its file is
    // opened on the next turn.
    if (made >= 0 || errno != EEXIST) return made;
  }
}

int OpenRootFifo(const std::string& path, mode_t mode) {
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
    NewFile made;
    if (!made.MakeFifo(path, 0600)) return -1;
    (void)GiveRootAccess(made.fd(), mode);  // never refused, as in MakeRootFile
    if (made.Publish()) return made.ReleaseFile().Release();
    // When another process made the fifo meanwhile, its fifo is kept and
    // opened on the next turn.
    if (errno != EEXIST) return -1;
  }
}

win::DWORD CreateRootFile(const std::string& path, std::string_view bytes, mode_t mode) {
  NewFile file;
  if (!file.MakeFile(path, 0600)) return ErrnoToWin32(errno);
  if (!GiveRootAccess(file.fd(), mode) || !WriteFile(file.file(), bytes.data(), bytes.size()) ||
      !SyncFile(file.file())) {
    return GetLastError();
  }
  if (!file.Publish()) return errno == EEXIST ? win::ERROR_FILE_EXISTS : ErrnoToWin32(errno);
  return win::ERROR_SUCCESS;
}

std::string ExecutablePath() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

std::string ExecutableDir() {
  return std::filesystem::path(ExecutablePath()).parent_path().string();
}

}  // namespace platform
