#include "platform/spooler/despooler_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/root.h"
#include "platform/spooler/store.h"

namespace platform::spooler {
namespace {

// The range of the OFD lock, the same for the holder and a look: the whole
// file.
struct flock WholeFile(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  return range;
}

// Whether another open file description holds the OFD lock.
bool OfdLockHeld(int fd) {
  struct flock probe = WholeFile(F_WRLCK);
  return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// The process that holds a flock on the file, as the kernel lists it; none
// when nobody holds one. The list's lines read
//   "1: FLOCK  ADVISORY  WRITE 4242 00:2b:1234 0 EOF"
// (the device's major and minor number in hexadecimal, then the inode); a
// process waiting for a lock has "->" before the type.
std::optional<pid_t> FlockHolder(const struct stat& file) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, type, kind, access, device;
    long pid = 0;
    if (!(fields >> number >> type) || type != "FLOCK") continue;
    if (!(fields >> kind >> access >> pid >> device)) continue;
    unsigned major_number = 0, minor_number = 0;
    unsigned long long inode = 0;
    if (std::sscanf(device.c_str(), "%x:%x:%llu", &major_number, &minor_number, &inode) != 3) continue;
    if (major_number == major(file.st_dev) && minor_number == minor(file.st_dev) &&
        inode == file.st_ino) {
      return static_cast<pid_t>(pid);
    }
  }
  return std::nullopt;
}

FileHandle OpenLookingOnly() {
  return FileHandle(open(DespoolerLockPath().c_str(), O_RDONLY | O_CLOEXEC));
}

// Whether the process holds the lock now: by the OFD lock, with the file
// naming it after the lock was seen, or by its own flock.
bool HeldBy(pid_t pid) {
  FileHandle file = OpenLookingOnly();
  if (!file.valid()) return false;
  if (OfdLockHeld(file.get()) && DespoolerNamed() == pid) return true;
  struct stat identity;
  return fstat(file.get(), &identity) == 0 && FlockHolder(identity) == pid;
}

}  // namespace

DespoolerLock::DespoolerLock()
    : file_(OpenRootFile(DespoolerLockPath(), O_RDWR, kSharedFileMode)) {}

DespoolerLock::~DespoolerLock() { Release(); }

bool DespoolerLock::Take() {
  if (held_) return true;
  if (!file_.valid() || flock(file_.get(), LOCK_EX | LOCK_NB) != 0) return false;
  const std::string pid = std::to_string(getpid()) + "\n";
  // Written over the old id, then cut to length: a reader never finds the
  // file empty.
  if (pwrite(file_.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()) ||
      ftruncate(file_.get(), static_cast<off_t>(pid.size())) != 0) {
    // Without its id no watch follows this holder; it despools all the same.
  }
  struct flock claim = WholeFile(F_WRLCK);
  if (fcntl(file_.get(), F_OFD_SETLK, &claim) != 0) {
    flock(file_.get(), LOCK_UN);
    return false;
  }
  held_ = true;
  return true;
}

void DespoolerLock::Release() {
  if (!held_) return;
  struct flock release = WholeFile(F_UNLCK);
  fcntl(file_.get(), F_OFD_SETLK, &release);
  flock(file_.get(), LOCK_UN);
  held_ = false;
}

bool DespoolerRunning() {
  FileHandle file = OpenLookingOnly();
  if (!file.valid()) return false;
  if (OfdLockHeld(file.get())) return true;
  struct stat identity;
  return fstat(file.get(), &identity) == 0 && FlockHolder(identity).has_value();
}

pid_t DespoolerNamed() {
  FileHandle file = OpenLookingOnly();
  char text[32] = {};
  if (!file.valid() || read(file.get(), text, sizeof text - 1) <= 0) return 0;
  return static_cast<pid_t>(std::strtol(text, nullptr, 10));
}

std::unique_ptr<ProcessWatch> WatchDespooler(const std::function<void()>& opened) {
  const pid_t named = DespoolerNamed();
  if (named <= 0) return nullptr;
  std::unique_ptr<ProcessWatch> watch = ProcessWatch::Open(named);
  if (watch == nullptr) return nullptr;
  if (opened) opened();
  // The process watched was alive when the pidfd was opened and is alive
  // still: if it is the one that holds the lock after that, the watch
  // follows the holder, whatever became of the number meanwhile.
  if (!HeldBy(named) || watch->TryClaim()) return nullptr;
  return watch;
}

}  // namespace platform::spooler
