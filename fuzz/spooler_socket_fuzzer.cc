// ktspoold's socket: any bytes as one connection's stream, cut into request
// frames as the server reads them and each answered by a session acting for
// an ordinary account, as the server answers its peer; the bytes a request
// announces to follow it (a document's data) are taken from the stream as
// the server takes them. The input's first byte chooses the size of the
// pieces the stream arrives in, so requests split across reads are tried
// too. No descriptor comes with a request, as none comes with a stream of
// bytes alone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/spooler/caller.h"
#include "platform/spooler/session.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/wire.h"

namespace {

namespace sp = platform::spooler;

constexpr const wchar_t* kPrinter = L"P";

// The run's root holds one printer, paused: what the account prints stays
// queued, and nothing starts a despooler.
bool Prepare() {
  ktfuzz::StateRoot();
  sp::PrinterInfo2 info;
  info.printer_name = kPrinter;
  info.port_name = L"nul";
  info.driver_name = L"Generic Raw Passthrough";
  sp::PrinterHandle printer = nullptr;
  if (sp::AddPrinter(info, &printer) != 0) std::abort();
  if (sp::SetPrinterCommand(printer, sp::PRINTER_CONTROL_PAUSE) != 0) std::abort();
  sp::ClosePrinter(printer);
  return true;
}

// What an input queued goes, so that inputs do not pile up.
void Purge() {
  sp::PrinterDefaults defaults;
  defaults.desired_access = sp::PRINTER_ALL_ACCESS;
  sp::PrinterHandle printer = nullptr;
  if (sp::OpenPrinter(kPrinter, &printer, defaults) != 0) std::abort();
  (void)sp::SetPrinterCommand(printer, sp::PRINTER_CONTROL_PURGE);
  sp::ClosePrinter(printer);
}

// The input after the frames, in pieces of at most `piece` bytes.
class Stream final : public sp::FollowingBytes {
 public:
  Stream(const std::uint8_t* data, std::size_t size, std::size_t piece)
      : data_(data), size_(size), piece_(piece) {}

  bool Read(char* buffer, std::size_t size, std::size_t* count) override {
    *count = std::min({size, piece_, size_ - at_});
    std::memcpy(buffer, data_ + at_, *count);
    at_ += *count;
    return *count > 0;
  }
  bool AtEnd() const { return at_ == size_; }
  // Where the frame reader's next room is filled from.
  std::size_t Fill(char* room, std::size_t room_size) {
    std::size_t count = 0;
    return Read(room, room_size, &count) ? count : 0;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

void Serve(const std::uint8_t* data, std::size_t size, std::size_t piece) {
  const sp::Caller caller{L"fuzz", false};
  sp::ActingFor acting(caller);
  sp::Session session(std::make_shared<sp::AccountShare>(sp::AccountLimits{}));
  sp::wire::FrameReader reader(sp::wire::kMaxRequest);
  Stream stream(data, size, piece);
  while (!stream.AtEnd()) {
    std::size_t room_size = piece;
    char* room = reader.Room(&room_size);
    reader.Filled(stream.Fill(room, room_size));
    if (reader.too_large()) return;
    if (!reader.complete()) continue;
    std::string answer;
    if (session.Answer(reader.Take(), {}, stream, &answer) != sp::Session::Served::kAnswered) return;
    // Every answer begins with its error number.
    if (answer.size() < 4) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool prepared = Prepare();
  static_cast<void>(prepared);
  if (size == 0) return 0;
  Serve(data + 1, size - 1, static_cast<std::size_t>(data[0]) + 1);
  Purge();
  return 0;
}
