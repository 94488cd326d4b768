#include "platform/spooler/confirmation.h"

#include <sys/socket.h>

#include <cstring>

#include "platform/pipe.h"

namespace platform::spooler {

std::wstring DeliveryKey(std::uint32_t job_id, std::int64_t submitted_ms) {
  return std::to_wstring(job_id) + L"-" + std::to_wstring(submitted_ms);
}
namespace {

constexpr unsigned char kMagic[4] = {'K', 'T', 'J', 'C'};
constexpr unsigned char kVersion = 1;

}  // namespace

ConfirmationFrame EncodeConfirmation(Verdict verdict, std::uint64_t size) {
  ConfirmationFrame frame{};
  std::memcpy(frame.data(), kMagic, sizeof kMagic);
  frame[4] = kVersion;
  frame[5] = static_cast<unsigned char>(verdict);
  for (int i = 0; i < 8; ++i) frame[8 + i] = static_cast<unsigned char>(size >> (8 * i));
  return frame;
}

bool DecodeConfirmation(const unsigned char* data, std::size_t count, Verdict* verdict,
                        std::uint64_t* size) {
  if (count != kConfirmationSize || std::memcmp(data, kMagic, sizeof kMagic) != 0 ||
      data[4] != kVersion || data[6] != 0 || data[7] != 0) {
    return false;
  }
  if (data[5] != static_cast<unsigned char>(Verdict::kTaken) &&
      data[5] != static_cast<unsigned char>(Verdict::kTakenBefore)) {
    return false;
  }
  *verdict = static_cast<Verdict>(data[5]);
  *size = 0;
  for (int i = 7; i >= 0; --i) *size = (*size << 8) | data[8 + i];
  return true;
}

bool SendConfirmation(PipeConnection& connection, Verdict verdict, std::uint64_t size) {
  const ConfirmationFrame frame = EncodeConfirmation(verdict, size);
  std::size_t written = 0;
  const bool sent = connection.Write(frame.data(), frame.size(), &written) && written == frame.size();
  // The frame is all the receiver ever sends, and the despooler waits for
  // the end of it; the receiver may keep the connection for a long while yet
  // (until the job's actions have run), so the end goes at once.
  shutdown(connection.WaitDescriptor(), SHUT_WR);
  return sent;
}

}  // namespace platform::spooler
