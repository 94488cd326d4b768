/*
 * Encodes and decodes the 16-byte hand-over header and carries it with one descriptor over a pipe
 * connection. The despooler checks its peer with ServedByOurService before calling SendHandOver.
 * The receiver calls ReadOpening first, which yields either the plain bytes read so far or the
 * attached file with its decoded size.
 */
#include "platform/spooler/handover.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/error.h"
#include "platform/root.h"
#include "platform/spooler/descriptors.h"

namespace platform::spooler {
namespace {

constexpr unsigned char kMagic[4] = {'K', 'T', 'J', 'H'};
constexpr unsigned char kVersion = 1;

using Header = unsigned char[kHandOverHeaderSize];

void Encode(std::uint64_t size, Header header) {
  std::memset(header, 0, kHandOverHeaderSize);
  std::memcpy(header, kMagic, sizeof kMagic);
  header[4] = kVersion;
  // The size goes low byte first: 0x0102 puts 0x02 at byte 8 and 0x01 at byte 9, while bytes 5-7
  // stay zero from the memset.
  for (int i = 0; i < 8; ++i) header[8 + i] = static_cast<unsigned char>(size >> (8 * i));
}

bool Decode(const unsigned char* data, std::size_t count, std::uint64_t* size) {
  if (count != kHandOverHeaderSize || std::memcmp(data, kMagic, sizeof kMagic) != 0 ||
      data[4] != kVersion || data[5] != 0 || data[6] != 0 || data[7] != 0) {
    return false;
  }
  *size = 0;
  // Shifts in bytes 15 down to 8, which undoes the little-endian order Encode wrote.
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
  // The server's executable is read from /proc by its pid, and it must sit in this program's
  // folder; an unreadable link or a pid of zero or less counts as not ours.
  return !error && program == std::filesystem::path(ExecutableDir()) / "kt3service";
}

bool SendHandOver(PipeConnection& connection, int data_file, std::uint64_t size) {
  Header header;
  Encode(size, header);
  return SendWithDescriptor(connection, header, sizeof header, data_file);
}

bool ReadOpening(PipeConnection& connection, Opening* opening) {
  Header data;
  std::size_t count = 0;
  std::vector<FileHandle> attached;
  if (!ReceiveWithDescriptors(connection, data, sizeof data, &count, &attached)) return false;
  if (attached.empty()) {
    opening->bytes.assign(reinterpret_cast<const char*>(data), count);
    return true;
  }
  // A header that is short, has another magic or version, or has nonzero reserved bytes fails with
  // ERROR_INVALID_DATA, as does more than one descriptor.
  if (attached.size() != 1 || !Decode(data, count, &opening->size)) {
    FailWith(win::ERROR_INVALID_DATA);
    return false;
  }
  opening->file = std::move(attached.front());
  return true;
}

}  // namespace platform::spooler
