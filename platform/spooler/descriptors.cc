/*
 * Passes open descriptors over a local stream socket together with bytes, and screens a passed
 * descriptor before root reads through it. A sender attaches one descriptor to the first sendmsg
 * and sends whatever that call left over as plain bytes through PipeConnection::Write. A receiver
 * takes one recvmsg's bytes and wraps every descriptor that arrived in a FileHandle at once. Both
 * socket calls retry on EINTR and report failure through the last error.
 */
#include "platform/spooler/descriptors.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/error.h"

namespace platform::spooler {
namespace {

// Room for a few descriptors: a read that brought more fails, and the kernel
// closes those it could not give.
constexpr std::size_t kMostAttached = 4;

// The kernel's own file systems, whose files it answers from what the reader
// may see rather than from data it holds.
constexpr unsigned long kKernelFileSystems[] = {
    PROC_SUPER_MAGIC,   SYSFS_MAGIC,      DEBUGFS_MAGIC,        TRACEFS_MAGIC,
    SECURITYFS_MAGIC,   SELINUX_MAGIC,    SMACK_MAGIC,          PSTOREFS_MAGIC,
    EFIVARFS_MAGIC,     CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, RDTGROUP_SUPER_MAGIC,
    BINFMTFS_MAGIC,     BPF_FS_MAGIC,     NSFS_MAGIC,           ANON_INODE_FS_MAGIC,
    SECRETMEM_MAGIC,
    0x62656570,  // configfs
    0x65735543,  // fusectl
};

}  // namespace

bool SendWithDescriptor(PipeConnection& connection, const void* data, std::size_t size,
                        int descriptor) {
  iovec bytes{const_cast<void*>(data), size};
  // CMSG_SPACE(sizeof(int)) gives room for one descriptor plus header and padding; alignas lets
  // CMSG_FIRSTHDR return an aligned cmsghdr.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &bytes;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* attached = CMSG_FIRSTHDR(&message);
  attached->cmsg_level = SOL_SOCKET;
  attached->cmsg_type = SCM_RIGHTS;
  attached->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(attached), &descriptor, sizeof(int));
  ssize_t sent;
  do {
    // MSG_NOSIGNAL makes a closed peer fail with EPIPE instead of raising SIGPIPE in this process.
    sent = sendmsg(connection.WaitDescriptor(), &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  // The descriptor went with the first byte; the rest are plain bytes.
  const std::size_t done = static_cast<std::size_t>(sent);
  std::size_t written = 0;
  // After a partial send, e.g. 3 of 10 bytes, Write sends the other 7; done == size also covers
  // size 0, where nothing more is written.
  return done == size ||
         (connection.Write(static_cast<const char*>(data) + done, size - done, &written) &&
          written == size - done);
}

bool ReceiveWithDescriptors(PipeConnection& connection, void* buffer, std::size_t size,
                            std::size_t* count, std::vector<FileHandle>* attached) {
  *count = 0;
  iovec bytes{buffer, size};
  alignas(cmsghdr) char control[CMSG_SPACE(kMostAttached * sizeof(int))];
  msghdr message{};
  message.msg_iov = &bytes;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do {
    // MSG_CMSG_CLOEXEC marks the received descriptors close-on-exec, so a program this process
    // starts does not inherit them.
    n = recvmsg(connection.WaitDescriptor(), &message, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  // Every descriptor that came is owned at once, so none leaks.
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // cmsg_len counts header and payload, so taking away CMSG_LEN(0) and dividing by sizeof(int)
    // counts the descriptors; two descriptors give 8 / 4 = 2.
    const std::size_t descriptors = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < descriptors; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      attached->emplace_back(fd);
    }
  }
  *count = static_cast<std::size_t>(n);
  // Checked only after the loop, so the descriptors that did arrive are already owned by handles
  // when false is returned, and *count still reports the bytes read.
  if ((message.msg_flags & MSG_CTRUNC) != 0) {
    SetLastError(win::ERROR_INVALID_DATA);
    return false;
  }
  return true;
}

win::DWORD ReadableForPeer(int descriptor) {
  // A failed fcntl (-1), an O_PATH descriptor and a write-only open are all refused, since none of
  // them gives the opener read access.
  const int flags = fcntl(descriptor, F_GETFL);
  struct stat file;
  struct statfs system;
  if (flags < 0 || (flags & O_PATH) != 0 || (flags & O_ACCMODE) == O_WRONLY ||
      fstat(descriptor, &file) != 0 || !S_ISREG(file.st_mode) || fstatfs(descriptor, &system) != 0 ||
      std::find(std::begin(kKernelFileSystems), std::end(kKernelFileSystems),
                static_cast<unsigned long>(system.f_type)) != std::end(kKernelFileSystems)) {
    return win::ERROR_INVALID_HANDLE;
  }
  return win::ERROR_SUCCESS;
}

}  // namespace platform::spooler
