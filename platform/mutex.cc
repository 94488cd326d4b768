#include "platform/mutex.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/error.h"
#include "platform/object_name.h"
#include "platform/root.h"

namespace platform {

// One per mutex name and process (or per unnamed mutex). The owner record is
// guarded by `guard`; the file lock is taken only by the thread that the
// record names as owner, so one descriptor serves every thread.
struct MutexObject::Shared {
  std::string path;  // empty: unnamed
  int fd = -1;
  std::mutex guard;
  std::condition_variable released;
  std::thread::id owner;
  unsigned count = 0;

  ~Shared() {
    if (fd >= 0) close(fd);
  }
};

namespace {

constexpr off_t kOwnerByte = 0;
constexpr off_t kPresenceByte = 1;

// Every shared_ptr<Shared> of a named mutex is dropped while this is held, so
// a name's lock file is closed before another open of the name looks at it.
std::mutex& TableGuard() {
  static auto* guard = new std::mutex();
  return *guard;
}
std::map<std::string, std::weak_ptr<MutexObject::Shared>>& Table() {
  static auto* table = new std::map<std::string, std::weak_ptr<MutexObject::Shared>>();
  return *table;
}

int Lock(int fd, short type, off_t byte, bool wait) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// Marks presence with a read lock on the presence byte; tells whether another
// holder exists by first trying a write lock there.
int MarkPresence(int fd, bool* existed) {
  if (Lock(fd, F_WRLCK, kPresenceByte, false) == 0) {
    *existed = false;
    return Lock(fd, F_RDLCK, kPresenceByte, false);  // atomic downgrade
  }
  *existed = true;
  return Lock(fd, F_RDLCK, kPresenceByte, true);
}

}  // namespace

win::DWORD MutexObject::CreateUnnamed(std::unique_ptr<MutexObject>* mutex) {
  mutex->reset(new MutexObject(std::make_shared<Shared>()));
  return win::ERROR_SUCCESS;
}

win::DWORD MutexObject::OpenNamed(std::wstring_view name, std::unique_ptr<MutexObject>* mutex,
                                  bool* existed) {
  std::string path;
  if (const win::DWORD error = ObjectPath(ObjectKind::Mutex, name, &path)) return FailWith(error);
  PrepareRunFolder();
  std::lock_guard<std::mutex> table_lock(TableGuard());
  auto& slot = Table()[path];
  if (auto shared = slot.lock()) {
    *existed = true;
    mutex->reset(new MutexObject(std::move(shared)));
    return win::ERROR_SUCCESS;
  }
  const int fd = OpenRootFile(path, O_RDWR | O_NOFOLLOW, kSharedFileMode);
  if (fd < 0) {
    const int e = errno;
    Table().erase(path);
    return SetLastErrorFromErrno(e == ELOOP ? EACCES : e);
  }
  auto shared = std::make_shared<Shared>();
  shared->path = path;
  shared->fd = fd;
  if (const int e = MarkPresence(fd, existed)) {
    Table().erase(path);
    return SetLastErrorFromErrno(e);
  }
  slot = shared;
  mutex->reset(new MutexObject(std::move(shared)));
  return win::ERROR_SUCCESS;
}

MutexObject::~MutexObject() {
  if (shared_->path.empty()) return;
  std::lock_guard<std::mutex> table_lock(TableGuard());
  const std::string path = shared_->path;
  shared_.reset();
  auto it = Table().find(path);
  if (it != Table().end() && it->second.expired()) Table().erase(it);
}

win::DWORD MutexObject::Wait(win::DWORD timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const auto me = std::this_thread::get_id();
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.guard);
  if (s.owner == me) {
    ++s.count;
    return WAIT_OBJECT_0;
  }
  const auto free = [&] { return s.owner == std::thread::id(); };
  if (timeout_ms == kInfinite) {
    s.released.wait(lock, free);
  } else if (!s.released.wait_until(lock, deadline, free)) {
    return WAIT_TIMEOUT;
  }
  s.owner = me;
  s.count = 1;
  if (s.fd < 0) return WAIT_OBJECT_0;
  lock.unlock();

  // The process's claim is ours; now the other processes'.
  int error = 0;
  if (timeout_ms == kInfinite) {
    error = Lock(s.fd, F_WRLCK, kOwnerByte, true);
  } else {
    int pause_ms = 1;
    for (;;) {
      error = Lock(s.fd, F_WRLCK, kOwnerByte, false);
      if (error != EAGAIN && error != EACCES) break;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(pause_ms, left)));
      pause_ms = std::min(pause_ms * 2, 10);
    }
  }
  if (error != 0) {
    lock.lock();
    s.owner = std::thread::id();
    s.count = 0;
    s.released.notify_one();
    if (error == EAGAIN || error == EACCES) return WAIT_TIMEOUT;
    SetLastErrorFromErrno(error);
    return WAIT_FAILED;
  }
  // The owner byte holds 1 while the mutex is owned: found set, its owner
  // ended without releasing.
  char state = 0;
  const bool abandoned = pread(s.fd, &state, 1, kOwnerByte) == 1 && state == 1;
  const char owned = 1;
  if (pwrite(s.fd, &owned, 1, kOwnerByte) != 1) {
    // Without the mark only a later abandonment goes unreported.
  }
  return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

bool MutexObject::Release() {
  Shared& s = *shared_;
  std::lock_guard<std::mutex> lock(s.guard);
  if (s.owner != std::this_thread::get_id()) {
    SetLastError(win::ERROR_NOT_OWNER);
    return false;
  }
  if (--s.count > 0) return true;
  bool ok = true;
  if (s.fd >= 0) {
    const char free_mark = 0;
    if (pwrite(s.fd, &free_mark, 1, kOwnerByte) != 1) {
      // The next owner will read it as abandoned; it still gets the mutex.
    }
    if (const int e = Lock(s.fd, F_UNLCK, kOwnerByte, false)) {
      SetLastErrorFromErrno(e);
      ok = false;
    }
  }
  s.owner = std::thread::id();
  s.released.notify_one();
  return ok;
}

}  // namespace platform
