/*
 * Streams a file through expat in 64 KiB chunks and turns its start, text and end callbacks into
 * calls on a stack of persist objects. Elements live on a second stack while they are open and are
 * recycled through a spare list. Parse owns the whole run: each chunk has its CR LF pairs folded
 * and is then fed to expat. The loop ends at the end of the file, at an expat error, at a handler
 * exception or when the root object is done. Every exit goes through Finish, which releases expat,
 * so the parser cannot be used again.
 */
#include "common/sxp/parser.h"

#include <expat.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "common/sxp/tag.h"

namespace SXP {
namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

// Closes a stdio stream when the parse ends on any path.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Turns each CR LF pair into LF, in place, as a text-mode read on Windows
// does. A CR at the end of the chunk is kept back (carry) until the next
// chunk shows whether an LF follows. Returns the new length.
std::size_t FoldCrLf(char* data, std::size_t length, bool* carry_cr, bool final) {
  // Files written here have no CR at all.
  const void* first_cr = std::memchr(data, '\r', length);
  // This is the common case, where the chunk is returned untouched and no copying is done.
  if (first_cr == nullptr && !*carry_cr) return length;
  // Bytes before the first CR are already in place, so compaction starts there.
  std::size_t out = *carry_cr || first_cr == nullptr
                        ? 0
                        : static_cast<std::size_t>(static_cast<const char*>(first_cr) - data);
  for (std::size_t i = out; i < length; ++i) {
    const char c = data[i];
    if (*carry_cr) {
      *carry_cr = false;
      // A held CR that is not followed by LF is a lone CR and is written back.
      if (c != '\n') data[out++] = '\r';
    }
    if (c == '\r') {
      *carry_cr = true;
    } else {
      data[out++] = c;
    }
  }
  // At the end of the file no LF can follow, so a trailing CR is kept.
  if (final && *carry_cr) {
    *carry_cr = false;
    data[out++] = '\r';
  }
  return out;
}

}  // namespace

void CParser::ExpatDeleter::operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }

// If creation fails, expat_ stays null and Parse reports expat's out-of-memory error instead of
// parsing.
CParser::CParser(IPersistObj* root) : expat_(XML_ParserCreate(nullptr)) {
  if (expat_) {
    XML_SetUserData(expat_.get(), this);
    XML_SetElementHandler(expat_.get(), &CParser::OnStart, &CParser::OnEnd);
    XML_SetCharacterDataHandler(expat_.get(), &CParser::OnText);
  }
  objects_.push_back(root);
}

CParser::~CParser() = default;

void CParser::ReadObject(IPersistObj* object) { objects_.push_back(object); }

int CParser::Parse(const std::string& file_name) {
  error_text_ = "No error";
  error_line_ = -1;
  error_column_ = -1;

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(file_name.c_str(), "rb"));
  if (!file) {
    error_text_ = "Can't open file";
    return Finish(kCannotOpen);
  }
  if (!expat_) {
    error_text_ = XML_ErrorString(XML_ERROR_NO_MEMORY);
    return Finish(XML_ERROR_NO_MEMORY + 1);
  }

  // Room for the chunk plus the CR carried over from the previous one.
  std::vector<char> buffer(kChunkSize + 1);
  bool carry_cr = false;
  bool final = false;
  while (!final && !stopped_) {
    char* data = buffer.data();
    std::size_t length = 0;
    // A CR held back from the previous chunk is placed at the start of this one, which is why the
    // buffer has one spare byte. For example, "a\r" then "\nb" gives "a", then "\r\nb" folds to
    // "\nb".
    if (carry_cr) {
      data[length++] = '\r';
      carry_cr = false;
    }
    const std::size_t read = std::fread(data + length, 1, kChunkSize, file.get());
    if (std::ferror(file.get())) {
      error_text_ = "Can't read file";
      return Finish(kCannotOpen);
    }
    // A short read marks the last chunk. A file whose size is an exact multiple of 64 KiB ends
    // with one extra empty read fed as final.
    final = read < kChunkSize;
    length = FoldCrLf(data, length + read, &carry_cr, final);
    const bool fed = Feed(data, length, final);
    // This is checked before fed, because a stopped parse can still report success. Finish frees
    // expat and every element before the exception leaves.
    if (handler_error_) {
      Finish(kOk);
      std::rethrow_exception(std::exchange(handler_error_, nullptr));
    }
    if (!fed) {
      const XML_Error code = XML_GetErrorCode(expat_.get());
      error_text_ = XML_ErrorString(code);
      error_line_ = static_cast<int>(XML_GetCurrentLineNumber(expat_.get()));
      error_column_ = static_cast<int>(XML_GetCurrentColumnNumber(expat_.get()));
      // For example, code 4 returns 5, and any code above 22 returns 24.
      const int mapped = code <= 22 ? static_cast<int>(code) + 1 : kLastMappedError;
      return Finish(mapped);
    }
  }
  return Finish(kOk);
}

bool CParser::Feed(const char* data, std::size_t length, bool final) {
  return XML_Parse(expat_.get(), data, static_cast<int>(length), final ? 1 : 0) != XML_STATUS_ERROR;
}

int CParser::Finish(int result) {
  // Releasing expat here is what limits a CParser to a single parse.
  expat_.reset();
  objects_.clear();
  elements_.clear();
  spare_.clear();
  return result;
}

// Exceptions must not unwind through expat's C frames: a handler's exception
// is kept, the parse is stopped, and Parse rethrows it once expat returned.
template <typename Handler>
void CParser::Guarded(void* user, Handler handler) {
  auto* parser = static_cast<CParser*>(user);
  try {
    handler(parser);
  } catch (...) {
    parser->handler_error_ = std::current_exception();
    parser->Stop();
  }
}

void CParser::OnStart(void* user, const char* name, const char** attributes) {
  Guarded(user, [&](CParser* parser) { parser->Start(name, attributes); });
}

void CParser::OnEnd(void* user, const char* name) {
  Guarded(user, [&](CParser* parser) { parser->End(name); });
}

void CParser::OnText(void* user, const char* data, int length) {
  Guarded(user, [&](CParser* parser) { parser->Text(data, length); });
}

void CParser::Start(const char* name, const char** attributes) {
  // After the root object is done, no object is current, so later elements are ignored.
  if (stopped_ || objects_.empty()) return;
  if (spare_.empty()) {
    elements_.push_back(std::make_unique<CElement>(name, attributes));
  } else {
    // A recycled element keeps its string and map storage; Reset gives it its new name and
    // attributes.
    elements_.push_back(std::move(spare_.back()));
    spare_.pop_back();
    elements_.back()->Reset(name, attributes);
  }
  objects_.back()->BeginElement(*this, *elements_.back());
}

void CParser::Text(const char* data, int length) {
  if (stopped_ || elements_.empty()) return;
  elements_.back()->AppendText(data, static_cast<std::size_t>(length));
}

void CParser::End(const char* name) {
  if (stopped_ || elements_.empty() || objects_.empty()) return;
  std::unique_ptr<CElement> element = std::move(elements_.back());
  elements_.pop_back();
  // The slot and the current object are both taken before EndElement runs, so the tag test uses
  // the object that received the end.
  const int slot = element->Slot();
  IPersistObj* current = objects_.back();
  current->EndElement(*this, *element);
  spare_.push_back(std::move(element));
  // An element whose name is not interned has slot -1 and never pops an object.
  if (slot >= 0 && current->GetClassTag().Slot() == slot) {
    objects_.pop_back();
    // When the root is done, the read loop ends without reading the rest of the file.
    if (objects_.empty()) Stop();
  }
}

}  // namespace SXP
