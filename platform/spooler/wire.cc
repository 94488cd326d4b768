/*
 * Turns the spooler's records into bytes and back, and moves length-prefixed frames over a pipe
 * connection. Writer appends 32- and 64-bit numbers in the machine's order and UTF-8 texts with a
 * 32-bit length; Reader takes them back in the same order. Once a read runs past the end it
 * returns zeros and empty texts, so a Get over a short frame leaves defaults rather than reading
 * beyond it. Each Put writes its fields in the same order its Get reads them, and a change to one
 * must be made to the other. FrameReader gathers one frame in growing pieces, ReceiveFrame drives
 * it, and SendFrame prefixes the length.
 */
#include "platform/spooler/wire.h"

#include <algorithm>
#include <cstring>

#include "platform/error.h"
#include "platform/spooler/descriptors.h"
#include "platform/text.h"

namespace platform::spooler::wire {

Writer& Writer::U32(std::uint32_t value) {
  data_.append(reinterpret_cast<const char*>(&value), sizeof value);
  return *this;
}

Writer& Writer::U64(std::uint64_t value) {
  data_.append(reinterpret_cast<const char*>(&value), sizeof value);
  return *this;
}

Writer& Writer::Bytes(std::string_view bytes) {
  U32(static_cast<std::uint32_t>(bytes.size()));
  data_.append(bytes);
  return *this;
}

Writer& Writer::Text(const std::wstring& text) { return Bytes(ToUtf8(text)); }

std::string_view Reader::Take(std::size_t size) {
  // Comparing with what is left, not offset_ + size, cannot overflow when size comes from a peer's
  // huge length; offset_ never passes data_.size(), so the subtraction cannot wrap.
  if (!ok_ || data_.size() - offset_ < size) {
    ok_ = false;
    return {};
  }
  std::string_view piece = data_.substr(offset_, size);
  offset_ += size;
  return piece;
}

std::uint32_t Reader::U32() {
  std::uint32_t value = 0;
  std::string_view piece = Take(sizeof value);
  // On a failed take the value stays 0 and the empty piece is never copied from.
  if (ok_) std::memcpy(&value, piece.data(), sizeof value);
  return value;
}

std::uint64_t Reader::U64() {
  std::uint64_t value = 0;
  std::string_view piece = Take(sizeof value);
  if (ok_) std::memcpy(&value, piece.data(), sizeof value);
  return value;
}

// If the length itself could not be read, Take(0) still fails because ok_ is already false, and
// the result is empty.
std::string_view Reader::Bytes() { return Take(U32()); }

std::wstring Reader::Text() { return FromUtf8(Bytes()); }

namespace {

// DWORD and 16-bit fields travel as 32 bits.
std::int16_t Short(Reader& r) { return static_cast<std::int16_t>(r.U32()); }
// Going through uint16_t keeps the sign out of the upper bits: -1 goes as 0x0000FFFF, and Short
// truncates it back to -1.
void PutShort(Writer& w, std::int16_t value) { w.U32(static_cast<std::uint16_t>(value)); }

}  // namespace

void Put(Writer& w, const std::optional<DevMode>& dm) {
  // A presence flag; an absent DevMode costs 4 bytes. Get takes any nonzero flag as present.
  w.U32(dm.has_value() ? 1 : 0);
  if (!dm) return;
  // The eight fields go in this order, which Get's list must match.
  for (std::int16_t field : {dm->orientation, dm->paper_size, dm->paper_length, dm->paper_width,
                             dm->copies, dm->default_source, dm->color, dm->duplex}) {
    PutShort(w, field);
  }
}

void Get(Reader& r, std::optional<DevMode>* dm) {
  dm->reset();
  if (r.U32() == 0) return;
  DevMode m;
  for (std::int16_t* field : {&m.orientation, &m.paper_size, &m.paper_length, &m.paper_width,
                              &m.copies, &m.default_source, &m.color, &m.duplex}) {
    *field = Short(r);
  }
  *dm = m;
}

void Put(Writer& w, const PortInfo2& p) {
  w.Text(p.port_name).Text(p.monitor_name).Text(p.description).U32(p.port_type);
}

void Get(Reader& r, PortInfo2* p) {
  p->port_name = r.Text();
  p->monitor_name = r.Text();
  p->description = r.Text();
  p->port_type = r.U32();
}

void Put(Writer& w, const PrinterInfo2& p) {
  for (const std::wstring* text : {&p.server_name, &p.printer_name, &p.share_name, &p.port_name,
                                   &p.driver_name, &p.comment, &p.location, &p.sep_file,
                                   &p.print_processor, &p.datatype, &p.parameters}) {
    w.Text(*text);
  }
  Put(w, p.dev_mode);
  for (DWORD number : {p.attributes, p.priority, p.default_priority, p.start_time, p.until_time,
                       p.status, p.jobs, p.average_ppm}) {
    w.U32(number);
  }
}

void Get(Reader& r, PrinterInfo2* p) {
  for (std::wstring* text : {&p->server_name, &p->printer_name, &p->share_name, &p->port_name,
                             &p->driver_name, &p->comment, &p->location, &p->sep_file,
                             &p->print_processor, &p->datatype, &p->parameters}) {
    *text = r.Text();
  }
  Get(r, &p->dev_mode);
  for (DWORD* number : {&p->attributes, &p->priority, &p->default_priority, &p->start_time,
                        &p->until_time, &p->status, &p->jobs, &p->average_ppm}) {
    *number = r.U32();
  }
}

void Put(Writer& w, const JobInfo2& j) {
  for (const std::wstring* text : {&j.printer_name, &j.machine_name, &j.user_name, &j.document,
                                   &j.notify_name, &j.datatype, &j.print_processor, &j.parameters,
                                   &j.driver_name, &j.status_text}) {
    w.Text(*text);
  }
  Put(w, j.dev_mode);
  for (DWORD number : {j.job_id, j.status, j.priority, j.position, j.start_time, j.until_time,
                       j.total_pages, j.size, j.time, j.pages_printed}) {
    w.U32(number);
  }
  // submitted_ms is signed; casting to uint64_t and back in Get keeps a negative value, e.g. -1
  // travels as 0xFFFFFFFFFFFFFFFF.
  w.U64(j.size64).U64(static_cast<std::uint64_t>(j.submitted_ms));
}

void Get(Reader& r, JobInfo2* j) {
  for (std::wstring* text : {&j->printer_name, &j->machine_name, &j->user_name, &j->document,
                             &j->notify_name, &j->datatype, &j->print_processor, &j->parameters,
                             &j->driver_name, &j->status_text}) {
    *text = r.Text();
  }
  Get(r, &j->dev_mode);
  for (DWORD* number : {&j->job_id, &j->status, &j->priority, &j->position, &j->start_time,
                        &j->until_time, &j->total_pages, &j->size, &j->time, &j->pages_printed}) {
    *number = r.U32();
  }
  j->size64 = r.U64();
  j->submitted_ms = static_cast<std::int64_t>(r.U64());
}

void Put(Writer& w, const DriverInfo3& d) {
  w.U32(d.version);
  for (const std::wstring* text : {&d.name, &d.environment, &d.driver_path, &d.data_file,
                                   &d.config_file, &d.help_file, &d.monitor_name,
                                   &d.default_datatype}) {
    w.Text(*text);
  }
  // The count comes first. Get stops at the first failed read, so a count larger than the frame
  // holds only adds the texts that fit.
  w.U32(static_cast<std::uint32_t>(d.dependent_files.size()));
  for (const std::wstring& file : d.dependent_files) w.Text(file);
}

void Get(Reader& r, DriverInfo3* d) {
  d->version = r.U32();
  for (std::wstring* text : {&d->name, &d->environment, &d->driver_path, &d->data_file,
                             &d->config_file, &d->help_file, &d->monitor_name,
                             &d->default_datatype}) {
    *text = r.Text();
  }
  d->dependent_files.clear();
  std::uint32_t count = r.U32();
  for (std::uint32_t i = 0; r.ok() && i < count; ++i) d->dependent_files.push_back(r.Text());
}

void Put(Writer& w, const DocInfo1& d) {
  w.Text(d.document_name).Text(d.output_file).Text(d.datatype).U32(d.reprints);
}

void Get(Reader& r, DocInfo1* d) {
  d->document_name = r.Text();
  d->output_file = r.Text();
  d->datatype = r.Text();
  d->reprints = r.U32();
}

void Put(Writer& w, const PrinterDefaults& d) {
  w.Text(d.datatype);
  Put(w, d.dev_mode);
  w.U32(d.desired_access);
}

void Get(Reader& r, PrinterDefaults* d) {
  d->datatype = r.Text();
  Get(r, &d->dev_mode);
  d->desired_access = r.U32();
}

bool SendFrame(PipeConnection& connection, const std::string& frame, int descriptor) {
  std::string bytes;
  bytes.reserve(4 + frame.size());
  const std::uint32_t size = static_cast<std::uint32_t>(frame.size());
  // Length and body go in one buffer, so a descriptor, when given, travels with the frame's first
  // bytes.
  bytes.append(reinterpret_cast<const char*>(&size), sizeof size);
  bytes.append(frame);
  if (descriptor >= 0) return SendWithDescriptor(connection, bytes.data(), bytes.size(), descriptor);
  std::size_t written = 0;
  // A short write counts as a failure.
  return connection.Write(bytes.data(), bytes.size(), &written) && written == bytes.size();
}

std::size_t FrameReader::Needed() const {
  if (too_large_) return 0;
  // Until the four length bytes are in, only the rest of them is asked for, so a body byte never
  // lands in length_.
  if (have_ < sizeof length_) return sizeof length_ - have_;
  return size_ - body_.size();
}

char* FrameReader::Room(std::size_t* size) {
  // The first room of a frame's body; later rooms as large as what came.
  constexpr std::size_t kFirstRoom = 64u << 10;
  *size = std::min({*size, Needed(), std::max(kFirstRoom, body_.size())});
  if (have_ < sizeof length_) return length_ + have_;
  const std::size_t start = body_.size();
  // Memory is given only for this read, never for the whole announced length.
  body_.resize(start + *size);
  return body_.data() + start;
}

void FrameReader::Filled(std::size_t count) {
  if (have_ < sizeof length_) {
    have_ += count;
    if (have_ < sizeof length_) return;
    // Once the length is complete, an oversized size_ makes Needed() 0, so no body byte is ever
    // read.
    std::memcpy(&size_, length_, sizeof size_);
    too_large_ = size_ > max_size_;
    return;
  }
  // The room given beyond what came goes again.
  have_ += count;
  // Room had grown body_ by the whole room. With an empty body, a room of 65536 and 100 bytes
  // received, have_ becomes 104 and body_ shrinks to 100.
  body_.resize(have_ - sizeof length_);
}

bool FrameReader::ReadFrom(PipeConnection& connection, std::size_t piece) {
  char* room = Room(&piece);
  std::size_t count = 0;
  // A count of 0 is the connection's end.
  if (!ReceiveWithDescriptors(connection, room, piece, &count, &attached_) || count == 0) {
    // Trims the unused room so body_ holds only what came.
    Filled(0);
    return false;
  }
  Filled(count);
  return true;
}

std::string FrameReader::Take() {
  std::string frame = std::move(body_);
  // Clearing the fields makes the next read start on a new length.
  body_.clear();
  have_ = 0;
  size_ = 0;
  return frame;
}

bool ReceiveFrame(PipeConnection& connection, std::uint32_t max_size, std::string* frame) {
  // Pieces of this size at most: a large answer grows as it comes.
  constexpr std::size_t kPiece = 1u << 20;
  FrameReader reader(max_size);
  while (!reader.complete()) {
    // Checked before any read, so the body of an oversized frame is never taken from the
    // connection.
    if (reader.too_large()) {
      SetLastError(win::ERROR_INVALID_DATA);
      return false;
    }
    if (!reader.ReadFrom(connection, kPiece)) return false;
  }
  *frame = reader.Take();
  return true;
}

}  // namespace platform::spooler::wire
