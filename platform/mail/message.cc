/*
 * Builds an email with GMime and serves it as a byte stream, encoding the attachment to base64 on
 * the fly so it is never held whole in memory. The setters fill a GMimeMessage, and AttachFile
 * opens the file and gives its part a random marker as its only content. Finish runs once, from
 * the first Read. It writes the message with CR LF line ends and splits the text at the marker's
 * base64 line into a prefix and a suffix. Read then hands out the prefix, the file's lines and the
 * suffix in turn through the pending buffer, and ReadAll collects them.
 */
#include "platform/mail/message.h"

#include <fcntl.h>
#include <gmime/gmime.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/error.h"
#include "platform/text.h"

namespace platform::mail {
namespace {

// Base64 lines carry 57 bytes (76 characters), as MIME writers commonly do.
constexpr std::size_t kLineBytes = 57;
// Raw bytes read from the attached file at a time: many whole lines.
constexpr std::size_t kChunkBytes = kLineBytes * 8192;
// Random bytes whose base64 marks where the attached file's lines go.
constexpr std::size_t kMarkerBytes = 48;  // one whole line, no padding

// g_mime_init runs once per process, whichever thread builds the first Message.
void InitializeGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// Appends the base64 of data, cut into CR LF ended lines of 76 characters.
// Written straight into the grown string: this runs over every byte of an
// attachment.
void AppendBase64Lines(const unsigned char* data, std::size_t size,
                       std::string* out) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Sizes the output exactly. Because 57 is a multiple of 3, only the last line can hold a padded
  // group. For 100 bytes: 2 lines, (102)/3*4 = 136 characters plus 4 for the two CR LF pairs, 140
  // in all.
  const std::size_t lines = (size + kLineBytes - 1) / kLineBytes;
  const std::size_t old_size = out->size();
  out->resize(old_size + (size + 2) / 3 * 4 + lines * 2);
  char* p = out->data() + old_size;
  while (size > 0) {
    const std::size_t line = size < kLineBytes ? size : kLineBytes;
    std::size_t i = 0;
    for (; i + 3 <= line; i += 3) {
      // Three bytes form a 24-bit value, read as four 6-bit indexes into the alphabet.
      const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
      p[0] = kAlphabet[(v >> 18) & 63];
      p[1] = kAlphabet[(v >> 12) & 63];
      p[2] = kAlphabet[(v >> 6) & 63];
      p[3] = kAlphabet[v & 63];
      p += 4;
    }
    // One or two bytes left at the end of data get two '=' or one '=' respectively.
    if (i < line) {
      const bool two = i + 1 < line;
      const unsigned v = (data[i] << 16) | (two ? data[i + 1] << 8 : 0);
      p[0] = kAlphabet[(v >> 18) & 63];
      p[1] = kAlphabet[(v >> 12) & 63];
      p[2] = two ? kAlphabet[(v >> 6) & 63] : '=';
      p[3] = '=';
      p += 4;
    }
    p[0] = '\r';
    p[1] = '\n';
    p += 2;
    data += line;
    size -= line;
  }
}

// GObject references released when they go.
template <typename T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* object) : object_(object) {}
  ~Ref() { Reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  // Drops the reference held now, if any, then takes over object's reference without adding one.
  void Reset(T* object = nullptr) {
    if (object_) g_object_unref(object_);
    object_ = object;
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// "a@x; b@y" is a common way of writing two recipients, but ";" ends a group
// in RFC 5322. Outside quotes and angle brackets it is taken as ",".
std::string NormalizeSeparators(const std::string& text) {
  std::string out = text;
  bool quoted = false;
  int angle = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    // Inside quotes a backslash skips the next character, so an escaped quote does not end the
    // quoted text.
    if (quoted) {
      if (c == '\\' && i + 1 < out.size()) {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == '<') {
      ++angle;
    } else if (c == '>' && angle > 0) {
      --angle;
    } else if (c == ';' && angle == 0) {
      out[i] = ',';
    }
  }
  return out;
}

bool UsableAddress(const char* address) {
  if (address == nullptr || *address == '\0') return false;
  for (const char* p = address; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // A space, a control character, DEL or an angle bracket makes the address unusable, and with
    // it the whole list.
    if (c <= 0x20 || c == 0x7f || c == '<' || c == '>') return false;
  }
  return true;
}

// Collects the addresses of every mailbox in the list, groups included.
bool CollectAddresses(InternetAddressList* list, std::vector<std::string>* out) {
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      InternetAddressList* members = internet_address_group_get_members(
          INTERNET_ADDRESS_GROUP(address));
      // A group's members are checked and collected in order like top-level mailboxes; one bad
      // member fails the list.
      if (members && !CollectAddresses(members, out)) return false;
      continue;
    }
    const char* addr =
        internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    if (!UsableAddress(addr)) return false;
    out->push_back(addr);
  }
  return true;
}

// Line ends of any kind become LF; the writer turns them into CR LF.
std::string NormalizeLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      // A CR LF pair yields one LF, and so does a lone CR: "a\r\nb\rc" becomes "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string HostName() {
  char name[256] = {};
  // One byte less than the buffer is passed, so the zeroed last byte always ends the name; a
  // failed call or an empty name gives "localhost".
  if (::gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0') {
    return "localhost";
  }
  return name;
}

}  // namespace

bool HoldsLineBreak(std::wstring_view text) {
  return text.find_first_of(L"\r\n") != std::wstring_view::npos;
}

struct Message::Impl {
  // Read walks the phases in this order; kFile is skipped when no file is open.
  enum class Phase { kPrefix, kFile, kSuffix, kDone };

  Ref<GMimeMessage> message;
  Ref<GMimeObject> body;
  Ref<GMimePart> attachment;
  // The attached file's descriptor, owned here; closed by the destructor, by a later AttachFile,
  // or when Finish finds no marker.
  int file = -1;
  std::string marker;  // base64 of the marker bytes, with its line end

  bool finished = false;
  Phase phase = Phase::kPrefix;
  std::string prefix;
  std::string suffix;
  std::string pending;  // bytes laid out but not yet read
  std::size_t pending_pos = 0;
  std::vector<unsigned char> chunk;

  ~Impl() {
    if (file >= 0) ::close(file);
  }

  // Refills pending with the next base64 lines of the file; *more turns
  // false once the file's end has been reached.
  win::DWORD NextFileLines(bool* more) {
    chunk.resize(kChunkBytes);
    std::size_t got = 0;
    // Loops until the chunk is full or the file ends, so only the file's last chunk is short;
    // reads interrupted by a signal are retried.
    while (got < kChunkBytes) {
      const ssize_t n = ::read(file, chunk.data() + got, kChunkBytes - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return ErrnoToWin32(errno);
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    pending.clear();
    pending_pos = 0;
    AppendBase64Lines(chunk.data(), got, &pending);
    *more = got == kChunkBytes;
    return win::ERROR_SUCCESS;
  }
};

Message::Message() : impl_(std::make_unique<Impl>()) {
  InitializeGMime();
  impl_->message.Reset(g_mime_message_new(TRUE));
}

Message::~Message() = default;

HeaderStatus Message::SetSubject(std::wstring_view subject) {
  // A CR or LF would let the value start a new header line, so such text is refused and the header
  // is left as it was.
  if (HoldsLineBreak(subject)) return HeaderStatus::kLineBreak;
  g_mime_message_set_subject(impl_->message.get(),
                             ToUtf8(subject).c_str(), "utf-8");
  return HeaderStatus::kOk;
}

HeaderStatus Message::SetHeader(const char* name, std::wstring_view value) {
  if (HoldsLineBreak(value)) return HeaderStatus::kLineBreak;
  g_mime_object_set_header(GMIME_OBJECT(impl_->message.get()), name,
                           ToUtf8(value).c_str(), "utf-8");
  return HeaderStatus::kOk;
}

namespace {

HeaderStatus ParseAddressList(std::wstring_view text,
                              Ref<InternetAddressList>* list,
                              std::vector<std::string>* addresses) {
  if (HoldsLineBreak(text)) return HeaderStatus::kLineBreak;
  list->Reset(internet_address_list_parse(
      nullptr, NormalizeSeparators(ToUtf8(text)).c_str()));
  addresses->clear();
  // An unparsable list, any unusable mailbox, or a list with no mailbox at all yields kBadAddress.
  if (!*list || !CollectAddresses(list->get(), addresses) ||
      addresses->empty()) {
    return HeaderStatus::kBadAddress;
  }
  return HeaderStatus::kOk;
}

}  // namespace

HeaderStatus Message::SetTo(std::wstring_view addresses) {
  Ref<InternetAddressList> list;
  std::vector<std::string> recipients;
  const HeaderStatus status = ParseAddressList(addresses, &list, &recipients);
  if (status != HeaderStatus::kOk) return status;
  InternetAddressList* to = g_mime_message_get_addresses(
      impl_->message.get(), GMIME_ADDRESS_TYPE_TO);
  internet_address_list_clear(to);
  internet_address_list_append(to, list.get());
  // The To header and recipients_ are replaced only after the whole list has passed.
  recipients_ = std::move(recipients);
  return HeaderStatus::kOk;
}

HeaderStatus Message::SetFrom(std::wstring_view addresses) {
  InternetAddressList* from = g_mime_message_get_addresses(
      impl_->message.get(), GMIME_ADDRESS_TYPE_FROM);
  // Empty text, or text of only spaces and tabs, removes every From address and clears sender_.
  if (addresses.find_first_not_of(L" \t") == std::wstring_view::npos) {
    internet_address_list_clear(from);
    sender_.clear();
    return HeaderStatus::kOk;
  }
  Ref<InternetAddressList> list;
  std::vector<std::string> senders;
  const HeaderStatus status = ParseAddressList(addresses, &list, &senders);
  if (status != HeaderStatus::kOk) return status;
  internet_address_list_clear(from);
  internet_address_list_append(from, list.get());
  // Only the first mailbox becomes sender_, though every one goes into the header.
  sender_ = senders.front();
  return HeaderStatus::kOk;
}

void Message::SetBody(std::wstring_view text) {
  const std::string bytes = NormalizeLineEnds(ToUtf8(text));
  GMimeTextPart* part = g_mime_text_part_new_with_subtype("plain");
  Ref<GMimeStream> stream(
      g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  Ref<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(
      stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(GMIME_PART(part), content.get());
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset",
                                           "utf-8");
  // Chooses the content encoding the body needs to meet the 7-bit constraint.
  g_mime_part_set_content_encoding(
      GMIME_PART(part), g_mime_part_get_best_content_encoding(
                            GMIME_PART(part), GMIME_ENCODING_CONSTRAINT_7BIT));
  impl_->body.Reset(GMIME_OBJECT(part));
}

win::DWORD Message::AttachFile(const std::string& path, std::wstring_view name,
                               int* failed_step) {
  int step_storage = 0;
  // With failed_step null, the step is written to a local. It stays 0 for every failure except
  // fstat, which sets 1.
  int& step = failed_step ? *failed_step : step_storage;
  step = 0;
  if (HoldsLineBreak(name)) return win::ERROR_INVALID_NAME;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrnoToWin32(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    step = 1;
    return ErrnoToWin32(e);
  }
  if (S_ISDIR(st.st_mode)) {  // as opening a folder for reading does there
    ::close(fd);
    return win::ERROR_ACCESS_DENIED;
  }
  // A later call replaces the earlier file and part, so at most one file is attached.
  if (impl_->file >= 0) ::close(impl_->file);
  impl_->file = fd;

  // The part is laid out around a marker line that Finish replaces with the
  // file's base64 lines as they are read.
  unsigned char marker[kMarkerBytes];
  // getrandom can return fewer bytes than asked for; the loop asks for the rest.
  for (std::size_t got = 0; got < sizeof(marker);) {
    const ssize_t n = ::getrandom(marker + got, sizeof(marker) - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  impl_->marker.clear();
  // 48 bytes make 64 base64 characters with no padding: one line with its CR LF. Finish looks for
  // this exact text in the written message.
  AppendBase64Lines(marker, sizeof(marker), &impl_->marker);

  GMimePart* part = g_mime_part_new_with_type("application", "octet-stream");
  g_mime_part_set_filename(part, ToUtf8(name).c_str());
  Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(
      reinterpret_cast<const char*>(marker), sizeof(marker)));
  Ref<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(
      stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part, content.get());
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
  impl_->attachment.Reset(part);
  return win::ERROR_SUCCESS;
}

void Message::Finish() {
  if (impl_->finished) return;
  impl_->finished = true;
  GMimeMessage* message = impl_->message.get();
  // A message that never got SetBody still gets an empty text part.
  if (!impl_->body) SetBody(L"");
  // With an attachment, the body and the file go into a multipart/mixed, body first.
  if (impl_->attachment) {
    Ref<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    g_mime_multipart_add(mixed.get(), impl_->body.get());
    g_mime_multipart_add(mixed.get(), GMIME_OBJECT(impl_->attachment.get()));
    g_mime_message_set_mime_part(message, GMIME_OBJECT(mixed.get()));
  } else {
    g_mime_message_set_mime_part(message, impl_->body.get());
  }
  GDateTime* now = g_date_time_new_now_local();
  g_mime_message_set_date(message, now);
  g_date_time_unref(now);
  char* id = g_mime_utils_generate_message_id(HostName().c_str());
  g_mime_message_set_message_id(message, id);
  g_free(id);

  GMimeFormatOptions* options = g_mime_format_options_new();
  // CR LF line ends, as the marker line and the file's base64 lines carry.
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  Ref<GMimeStream> out(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(GMIME_OBJECT(message), options, out.get());
  g_mime_format_options_free(options);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
  std::string text(reinterpret_cast<const char*>(bytes->data), bytes->len);

  // When no marker is found, the whole text becomes the prefix and the file is closed, so Read
  // goes from the prefix straight to the empty suffix.
  const std::size_t at =
      impl_->attachment ? text.find(impl_->marker) : std::string::npos;
  if (at == std::string::npos) {
    impl_->prefix = std::move(text);
    if (impl_->file >= 0) ::close(impl_->file);
    impl_->file = -1;
  } else {
    impl_->prefix = text.substr(0, at);
    // The marker's line, CR LF included, is left out; the file's lines take its place.
    impl_->suffix = text.substr(at + impl_->marker.size());
  }
}

win::DWORD Message::Read(char* buffer, std::size_t size, std::size_t* count) {
  Impl& m = *impl_;
  // The first Read fixes the text; setters called after it no longer change what is read.
  Finish();
  *count = 0;
  while (*count < size) {
    // Pending bytes are always copied out before the next phase is entered, so a small buffer can
    // take any text over many calls.
    if (m.pending_pos < m.pending.size()) {
      const std::size_t n =
          std::min(size - *count, m.pending.size() - m.pending_pos);
      std::memcpy(buffer + *count, m.pending.data() + m.pending_pos, n);
      m.pending_pos += n;
      *count += n;
      continue;
    }
    switch (m.phase) {
      case Impl::Phase::kPrefix:
        m.pending = std::move(m.prefix);
        m.pending_pos = 0;
        m.phase = m.file >= 0 ? Impl::Phase::kFile : Impl::Phase::kSuffix;
        break;
      case Impl::Phase::kFile: {
        bool more = false;
        const win::DWORD error = m.NextFileLines(&more);
        if (error != win::ERROR_SUCCESS) {
          m.pending.clear();
          // A read error ends the stream: later calls return success with no bytes.
          m.phase = Impl::Phase::kDone;
          return error;
        }
        if (!more) m.phase = Impl::Phase::kSuffix;
        break;
      }
      case Impl::Phase::kSuffix:
        m.pending = std::move(m.suffix);
        m.pending_pos = 0;
        m.phase = Impl::Phase::kDone;
        break;
      case Impl::Phase::kDone:
        // Returns with whatever this call has copied so far; a call with nothing left gets a count
        // of 0.
        return win::ERROR_SUCCESS;
    }
  }
  return win::ERROR_SUCCESS;
}

win::DWORD Message::ReadAll(std::string* out) {
  out->clear();
  // Reads 64 KiB at a time until a call returns no bytes; on an error, out keeps the bytes read
  // before it.
  std::string buffer(65536, '\0');
  for (;;) {
    std::size_t count = 0;
    const win::DWORD error = Read(buffer.data(), buffer.size(), &count);
    if (error != win::ERROR_SUCCESS) return error;
    if (count == 0) return win::ERROR_SUCCESS;
    out->append(buffer.data(), count);
  }
}

}  // namespace platform::mail
