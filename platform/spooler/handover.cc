#include "platform/spooler/handover.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/error.h"
#include "platform/root.h"

namespace platform::spooler {
namespace {

constexpr unsigned char kMagic[4] = {'K', 'T', 'J', 'H'};
constexpr unsigned char kVersion = 1;
// Room for a few descriptors: any beyond the first are closed unused.
constexpr std::size_t kMaxDescriptors = 4;

using Header = unsigned char[kHandOverHeaderSize];

void Encode(std::uint64_t size, Header header) {
  std::memset(header, 0, kHandOverHeaderSize);
  std::memcpy(header, kMagic, sizeof kMagic);
  header[4] = kVersion;
  for (int i = 0; i < 8; ++i) header[8 + i] = static_cast<unsigned char>(size >> (8 * i));
}

bool Decode(const unsigned char* data, std::size_t count, std::uint64_t* size) {
  if (count != kHandOverHeaderSize || std::memcmp(data, kMagic, sizeof kMagic) != 0 ||
      data[4] != kVersion || data[5] != 0 || data[6] != 0 || data[7] != 0) {
    return false;
  }
  *size = 0;
  for (int i = 7; i >= 0; --i) *size = (*size << 8) | data[8 + i];
  return true;
}

}  // namespace

bool ServedByOurService(const PipeConnection& connection) {
  const pid_t server = connection.peer().pid;
  if (server <= 0) return false;
  std::error_code error;
  const auto program =
      std::filesystem::read_symlink("/proc/" + std::to_string(server) + "/exe", error);
  return !error && program == std::filesystem::path(ExecutableDir()) / "kt3service";
}

bool SendHandOver(PipeConnection& connection, int data_file, std::uint64_t size) {
  Header header;
  Encode(size, header);
  iovec data{header, sizeof header};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* attached = CMSG_FIRSTHDR(&message);
  attached->cmsg_level = SOL_SOCKET;
  attached->cmsg_type = SCM_RIGHTS;
  attached->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(attached), &data_file, sizeof(int));
  ssize_t sent;
  do {
    sent = sendmsg(connection.WaitDescriptor(), &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  // A stream socket takes a message this small whole or not at all.
  if (static_cast<std::size_t>(sent) != sizeof header) {
    FailWith(win::ERROR_NO_DATA);
    return false;
  }
  return true;
}

bool ReadOpening(PipeConnection& connection, Opening* opening) {
  Header data;
  iovec vector{data, sizeof data};
  alignas(cmsghdr) char control[CMSG_SPACE(kMaxDescriptors * sizeof(int))];
  msghdr message{};
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t count;
  do {
    count = recvmsg(connection.WaitDescriptor(), &message, MSG_CMSG_CLOEXEC);
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  // Every descriptor that came is owned here first, so none leaks.
  std::vector<FileHandle> attached;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < n; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      attached.emplace_back(fd);
    }
  }
  if (attached.empty() && (message.msg_flags & MSG_CTRUNC) == 0) {
    opening->bytes.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
    return true;
  }
  if (attached.size() != 1 || (message.msg_flags & MSG_CTRUNC) != 0 ||
      !Decode(data, static_cast<std::size_t>(count), &opening->size)) {
    FailWith(win::ERROR_INVALID_DATA);
    return false;
  }
  opening->file = std::move(attached.front());
  return true;
}

}  // namespace platform::spooler
