/*
 * Wraps one compiled PCRE2 pattern, with its match context and match data, in Impl; the
 * constructor builds all three once and every later call reuses them. Find runs a single match
 * from a given position and copies the group offsets into MatchGroups. Test and FindAll are built
 * on Find, and FindAll also steps past each match, treating empty matches specially. Replace walks
 * FindAll's matches, copies the text between them and expands the format for each one through
 * Expand. The match data in Impl is written by every Find, so calls on one Pattern share that
 * buffer and must run one at a time.
 */
#include "platform/vbscript/pattern.h"

// Selects the 32-bit PCRE2 functions and types; it must come before the include to take effect.
#define PCRE2_CODE_UNIT_WIDTH 32
#include <pcre2.h>

#include <cstdint>

#include "platform/vbscript/errors.h"
#include "platform/vbscript/value.h"

// Units hands a wchar_t buffer to PCRE2 without converting it, which is correct only when the two
// unit sizes agree.
static_assert(sizeof(wchar_t) == sizeof(PCRE2_UCHAR32), "texts are handed to PCRE2 as they are");

namespace vbs {
namespace {

// Bounds on one match call: steps of the matcher (PCRE2's own default) and
// the heap its backtracking may use (in KiB). Together they bound the time
// and memory a pathological pattern can take before it fails.
constexpr std::uint32_t kMatchLimit = 10'000'000;
// 128 * 1024 KiB is 128 MiB of backtracking heap per match call.
constexpr std::uint32_t kHeapLimitKiB = 128 * 1024;

// No copy is made: the length is always passed separately, so the text needs no terminator.
PCRE2_SPTR Units(const std::wstring& s) { return reinterpret_cast<PCRE2_SPTR>(s.data()); }

}  // namespace

struct Pattern::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_match_data* data = nullptr;
  // Set from PCRE2_INFO_CAPTURECOUNT; Find sizes every MatchGroups to groups + 1.
  std::uint32_t groups = 0;  // capturing groups, without group 0

  // The PCRE2 free functions do nothing on null, so this is correct even when the constructor
  // raised before creating every part; impl_ is already built by then, so its destructor runs.
  ~Impl() {
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

Pattern::Pattern(const std::wstring& pattern, bool ignore_case, bool multiline) : impl_(std::make_unique<Impl>()) {
  std::uint32_t options = PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF;
  if (ignore_case) options |= PCRE2_CASELESS;
  options |= multiline ? PCRE2_MULTILINE : PCRE2_DOLLAR_ENDONLY;
  pcre2_compile_context* compile = pcre2_compile_context_create(nullptr);
  if (!compile) throw std::bad_alloc();
  pcre2_set_newline(compile, PCRE2_NEWLINE_ANYCRLF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  impl_->code = pcre2_compile(Units(pattern), pattern.size(), options, &error, &offset, compile);
  // The compile context is needed only by pcre2_compile, so it is freed before any failure is
  // raised.
  pcre2_compile_context_free(compile);
  // The error code and offset are dropped, so every compile failure becomes the same script error.
  if (!impl_->code) Raise(kRegExpSyntax);
  impl_->context = pcre2_match_context_create(nullptr);
  impl_->data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
  if (!impl_->context || !impl_->data) throw std::bad_alloc();
  pcre2_set_match_limit(impl_->context, kMatchLimit);
  pcre2_set_heap_limit(impl_->context, kHeapLimitKiB);
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &impl_->groups);
}

Pattern::~Pattern() = default;

bool Pattern::Find(const std::wstring& text, size_t start, bool anchored_non_empty, MatchGroups* groups) const {
  // ANCHORED with NOTEMPTY_ATSTART makes the match begin exactly at start and take at least one
  // character there.
  const std::uint32_t options = anchored_non_empty ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
  const int rc = pcre2_match(impl_->code, Units(text), text.size(), start, options, impl_->data, impl_->context);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
  // The remaining negative codes include the match-step and heap limits set in the constructor.
  if (rc < 0) Raise(kRegExpSyntax);  // a limit: too complex for this text
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(impl_->data);
  // rc is one more than the highest group that was set. For "(a)|(b)" on "a", rc is 2, so group 2
  // keeps its default unmatched Group.
  groups->assign(impl_->groups + 1, Group{});
  for (std::uint32_t i = 0; i <= impl_->groups && i < static_cast<std::uint32_t>(rc); ++i) {
    if (ovector[2 * i] == PCRE2_UNSET) continue;
    (*groups)[i] = Group{true, ovector[2 * i], ovector[2 * i + 1]};
  }
  return true;
}

bool Pattern::Test(const std::wstring& text) const {
  MatchGroups groups;
  return Find(text, 0, false, &groups);
}

std::vector<MatchGroups> Pattern::FindAll(const std::wstring& text, bool global) const {
  std::vector<MatchGroups> found;
  MatchGroups groups;
  size_t start = 0;
  bool after_empty = false;
  // The <= allows an empty match at the very end of the text.
  while (start <= text.size()) {
    // For "a*" on "ba": an empty match at 0, then the anchored retry at 0 fails, start becomes 1
    // and "a" matches [1,2), then an empty match at 2. The next ++start gives 3, which ends the
    // loop.
    bool hit = after_empty && Find(text, start, true, &groups);
    if (!hit) {
      // After an empty match without a non-empty one at the same place the
      // search resumes one character on.
      if (after_empty && ++start > text.size()) break;
      hit = Find(text, start, false, &groups);
    }
    if (!hit) break;
    found.push_back(groups);
    if (!global) break;
    start = groups[0].end;
    after_empty = groups[0].begin == groups[0].end;
  }
  return found;
}

namespace {

// The group a "$n" or "$nn" at format[i] (the digit after "$") names, and
// the digits it takes; 0 digits when it names none.
std::uint32_t GroupReference(const std::wstring& format, size_t i, std::uint32_t groups, size_t* digits) {
  *digits = 0;
  auto digit = [&](size_t k) { return k < format.size() && format[k] >= L'0' && format[k] <= L'9'; };
  if (!digit(i)) return 0;
  const std::uint32_t one = static_cast<std::uint32_t>(format[i] - L'0');
  if (digit(i + 1)) {
    const std::uint32_t two = one * 10 + static_cast<std::uint32_t>(format[i + 1] - L'0');
    // With 12 groups "$12" names group 12; with 5 groups it names group 1, and the "2" stays as
    // literal text.
    if (two >= 1 && two <= groups) {
      *digits = 2;
      return two;
    }
  }
  // one is returned even when *digits stays 0, so callers must test digits. For example, "$0"
  // names nothing.
  if (one >= 1 && one <= groups) *digits = 1;
  return one;
}

// Appends text[begin, end) to out, unless out would grow past the longest
// text a script may build.
void Append(const std::wstring& text, size_t begin, size_t end, std::wstring* out) {
  // The check runs before appending, so the oversized string is never built.
  CheckStringLength(out->size() + (end - begin));
  out->append(text, begin, end - begin);
}

void Expand(const std::wstring& format, const std::wstring& text, const MatchGroups& m, std::wstring* out) {
  const auto groups = static_cast<std::uint32_t>(m.size() - 1);
  for (size_t i = 0; i < format.size(); ++i) {
    // A "$" that ends the format is copied as it is.
    if (format[i] != L'$' || i + 1 == format.size()) {
      out->push_back(format[i]);
      continue;
    }
    const wchar_t next = format[i + 1];
    size_t digits = 0;
    if (next == L'$') {
      out->push_back(L'$');
    } else if (next == L'&') {
      Append(text, m[0].begin, m[0].end, out);
    } else if (next == L'`') {
      Append(text, 0, m[0].begin, out);
    } else if (next == L'\'') {
      Append(text, m[0].end, text.size(), out);
    } else if (const std::uint32_t n = GroupReference(format, i + 1, groups, &digits); digits > 0) {
      if (m[n].matched) Append(text, m[n].begin, m[n].end, out);
      // i moves onto the last digit, and the loop's ++i steps past it.
      i += digits;
      continue;
    } else {
      out->push_back(L'$');
      // Only the "$" is emitted; the character after it is handled by the next iteration.
      continue;
    }
    // Skips the character that followed the "$" in the two-character forms.
    ++i;
  }
}

}  // namespace

std::wstring Pattern::Replace(const std::wstring& text, const std::wstring& format, bool global) const {
  std::wstring out;
  size_t copied = 0;
  for (const MatchGroups& m : FindAll(text, global)) {
    Append(text, copied, m[0].begin, &out);
    Expand(format, text, m, &out);
    // Expand's single-character pushes are not checked, so the length is checked again after it.
    CheckStringLength(out.size());
    // copied marks where the text after the previous match begins.
    copied = m[0].end;
  }
  Append(text, copied, text.size(), &out);
  return out;
}

}  // namespace vbs
