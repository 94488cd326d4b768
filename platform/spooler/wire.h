// The byte form of the spooler's requests and answers on ktspoold's socket.
//
// A frame is a 32-bit length and that many bytes. A request's bytes are the
// operation's number and its arguments, an answer's the Windows error
// number and the results. Numbers are in the machine's byte order (both ends
// run on the one machine), texts are UTF-8 with a 32-bit length. A reader
// that runs past its frame or finds a length too large stops: the frame is
// refused whole, never half read. A connection the server does not take
// gets one answer, ERROR_PIPE_BUSY, before any request is read, and ends.
//
// A document's data goes without a round trip per piece:
//   - WritePrinterStream: the frame names the handle and a count of bytes,
//     which follow the frame on the connection as they are, outside any
//     frame; one answer comes once all have been taken;
//   - WritePrinterFromFile: the frame names the handle and carries an open
//     descriptor of the file to print (SCM_RIGHTS, descriptors.h), which
//     the server reads from where it stands to its end; one answer.
// WritePrinter, its bytes inside the frame, is the form of older clients.
//
// An answer that fails a document's write (any of the three) for want of
// room on the disk, ERROR_DISK_FULL, carries after its results a text that
// says why (spooler.h WriteRefusal). A client reads a failed call's results
// no further than it needs, so older clients pass it by; an older server
// sends none, and the client's text stays empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/pipe.h"
#include "platform/spooler/spooler.h"

namespace platform::spooler::wire {

// The largest request the server takes (it holds one per connection, as
// its bytes come), and the largest answer a client takes (a long queue's
// list of jobs).
inline constexpr std::uint32_t kMaxRequest = 2u << 20;
inline constexpr std::uint32_t kMaxAnswer = 256u << 20;
// The bytes that follow a request are taken in pieces of at most this size.
inline constexpr std::size_t kStreamPiece = 1u << 20;

enum class Op : std::uint32_t {
  EnumPorts = 1, AddPortEx, DeletePort, AddMonitor, DeleteMonitor,
  EnumPrinters, AddPrinter, OpenPrinter, ClosePrinter, GetPrinter, SetPrinter,
  SetPrinterCommand, DeletePrinter, GetPrinterDriver, GetDefaultPrinter, SetDefaultPrinter,
  EnumJobs, GetJob, SetJobCommand, SetJob,
  StartDocPrinter, StartPagePrinter, WritePrinter, EndPagePrinter, EndDocPrinter,
  EnumPrinterDrivers, AddPrinterDriver, DeletePrinterDriver,
  WritePrinterStream, WritePrinterFromFile,
};

class Writer {
 public:
  Writer& U32(std::uint32_t value);
  Writer& U64(std::uint64_t value);
  Writer& Bytes(std::string_view bytes);
  Writer& Text(const std::wstring& text);
  const std::string& data() const { return data_; }

 private:
  std::string data_;
};

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  std::uint32_t U32();
  std::uint64_t U64();
  std::string_view Bytes();
  std::wstring Text();
  // False once anything was read past the end.
  bool ok() const { return ok_; }
  bool AtEnd() const { return ok_ && offset_ == data_.size(); }

 private:
  std::string_view Take(std::size_t size);

  std::string_view data_;
  std::size_t offset_ = 0;
  bool ok_ = true;
};

// The records, field by field.
void Put(Writer& w, const std::optional<DevMode>& dev_mode);
void Put(Writer& w, const PortInfo2& port);
void Put(Writer& w, const PrinterInfo2& printer);
void Put(Writer& w, const JobInfo2& job);
void Put(Writer& w, const DriverInfo3& driver);
void Put(Writer& w, const DocInfo1& doc);
void Put(Writer& w, const PrinterDefaults& defaults);
void Get(Reader& r, std::optional<DevMode>* dev_mode);
void Get(Reader& r, PortInfo2* port);
void Get(Reader& r, PrinterInfo2* printer);
void Get(Reader& r, JobInfo2* job);
void Get(Reader& r, DriverInfo3* driver);
void Get(Reader& r, DocInfo1* doc);
void Get(Reader& r, PrinterDefaults* defaults);

template <typename T>
void Put(Writer& w, const std::vector<T>& items) {
  w.U32(static_cast<std::uint32_t>(items.size()));
  for (const T& item : items) Put(w, item);
}

template <typename T>
void Get(Reader& r, std::vector<T>* items) {
  items->clear();
  std::uint32_t count = r.U32();
  // Each record takes at least one byte, so a count beyond what is left is
  // a broken frame, not a reason to reserve memory.
  for (std::uint32_t i = 0; r.ok() && i < count; ++i) {
    items->emplace_back();
    Get(r, &items->back());
  }
}

// One frame, gathered as its bytes come in. Its room grows with what has
// come (64 KiB at first, then at most as much again): a peer's
// announced length is checked against max_size, never reserved, so a peer
// that announces much and sends little costs little. Bytes are asked for no
// further than the frame's end, so a reader never takes the next frame's.
class FrameReader {
 public:
  explicit FrameReader(std::uint32_t max_size) : max_size_(max_size) {}

  // How many more bytes the frame needs (the length's four first); 0 once
  // it is complete or too large.
  std::size_t Needed() const;
  // Where the next bytes go: room for up to *size of them, cut to Needed()
  // and to what the frame's growth allows, made only now.
  char* Room(std::size_t* size);
  // The first `count` bytes of that room were filled.
  void Filled(std::size_t count);
  // Reads into the room what has come on the connection, up to `piece`
  // bytes (waiting for some), and the descriptors that came with them;
  // false at its end or on a failure.
  [[nodiscard]] bool ReadFrom(PipeConnection& connection, std::size_t piece);

  // Whether any byte of the frame has come.
  bool started() const { return have_ > 0; }
  bool complete() const { return have_ >= 4 && !too_large_ && body_.size() == size_; }
  // The announced length is beyond max_size: the frame cannot be taken.
  bool too_large() const { return too_large_; }
  // The complete frame's bytes; the reader starts on the next frame.
  std::string Take();
  // The descriptors that came with the frame's bytes.
  std::vector<FileHandle> TakeAttached() { return std::move(attached_); }

 private:
  std::uint32_t max_size_;
  char length_[4] = {};
  std::size_t have_ = 0;  // bytes of the frame so far, length included
  std::uint32_t size_ = 0;
  bool too_large_ = false;
  std::string body_;
  std::vector<FileHandle> attached_;
};

// Sends one frame, with the open descriptor attached when one is given;
// false with the last error set when the connection failed.
[[nodiscard]] bool SendFrame(PipeConnection& connection, const std::string& frame,
                             int descriptor = -1);
// Reads one frame; false at the end of the connection, on a failure or for
// a frame longer than max_size.
[[nodiscard]] bool ReceiveFrame(PipeConnection& connection, std::uint32_t max_size,
                                std::string* frame);

}  // namespace platform::spooler::wire
