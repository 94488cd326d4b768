/*
 * Turns script text into a flat token list ending with a kEnd token, in one left-to-right pass
 * over text held by reference. Run looks at the current character and hands off to helpers for
 * strings, dates, decimal and radix numbers, bracketed names, identifiers and operators; comments,
 * blanks and line continuations produce no tokens. A running space flag records whether a blank,
 * line start or colon came before each token, and PrevIsOperand checks the last token pushed to
 * decide whether a "." starts a number. line_ and line_start_ follow the physical line, so every
 * token and error carries a 0-based line and column.
 */
#include "platform/vbscript/lexer.h"

#include <cmath>
#include <cwctype>

#include "platform/vbscript/datetime.h"
#include "platform/vbscript/errors.h"

namespace vbs {
namespace {

// A name starts with a letter and goes on with letters, digits or underscores, so a "_" inside or
// after a name never reads as a continuation.
bool IsIdentStart(wchar_t c) { return std::iswalpha(c) != 0; }
bool IsIdentPart(wchar_t c) { return std::iswalnum(c) != 0 || c == L'_'; }
// The no-break space (0xA0) counts as a blank as well as space and tab.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == 0xA0; }

class Lexer {
 public:
  explicit Lexer(const std::wstring& text) : s_(text) {}

  std::vector<Token> Run() {
    // A capacity guess of one token per four characters plus 16; the vector still grows past it.
    out_.reserve(s_.size() / 4 + 16);
    bool space = true;
    while (i_ < s_.size()) {
      wchar_t c = s_[i_];
      if (IsBlank(c)) { Advance(1); space = true; continue; }
      if (c == L'\'') { SkipComment(); continue; }
      if (c == L'\r' || c == L'\n') {
        Push(Tok::kNewline, L"\n", space);
        // CR LF produces one newline token and one line step; a lone CR or LF produces one each.
        if (c == L'\r' && i_ + 1 < s_.size() && s_[i_ + 1] == L'\n') ++i_;
        ++i_;
        ++line_;
        line_start_ = i_;
        space = true;
        continue;
      }
      // Only a "_" after a blank can continue a line; when something other than blanks follows it,
      // ContinuationFollows returns false and the "_" reaches Fail(kInvalidCharacter) below.
      if (c == L'_' && space && ContinuationFollows()) continue;
      if (c == L':') { Push(Tok::kColon, L":", space); Advance(1); space = true; continue; }
      if (c == L'"') { String(space); space = false; continue; }
      if (c == L'#' ) { Date(space); space = false; continue; }
      // ".5" is a number after a blank or after a token that cannot end an operand, but "x.5" and
      // "(a).5" yield a "." operator followed by a number.
      if (std::iswdigit(c) || (c == L'.' && i_ + 1 < s_.size() && std::iswdigit(s_[i_ + 1]) &&
                               (space || !PrevIsOperand()))) {
        Number(space);
        space = false;
        continue;
      }
      // "&8" fails RadixNumber because 8 is not an octal digit, so "&" becomes the concatenation
      // operator and 8 is lexed next as a number.
      if (c == L'&' && i_ + 1 < s_.size() &&
          (std::towupper(s_[i_ + 1]) == L'H' || std::towupper(s_[i_ + 1]) == L'O' || std::iswdigit(s_[i_ + 1])) &&
          RadixNumber(space)) {
        space = false;
        continue;
      }
      if (IsIdentStart(c)) {
        size_t start = i_;
        while (i_ < s_.size() && IsIdentPart(s_[i_])) ++i_;
        Token t = Make(Tok::kIdent, s_.substr(start, i_ - start), space, start);
        t.lower = LowerName(t.text);
        // Only the whole word Rem starts a comment ("Remark" stays a name); i_ goes back to its
        // start so the comment is skipped from there.
        if (t.lower == L"rem") { i_ = start; SkipComment(); continue; }
        out_.push_back(std::move(t));
        space = false;
        continue;
      }
      // The brackets are dropped and everything up to the first "]" becomes the name; without a
      // "]" the position of "[" is reported.
      if (c == L'[') {  // [any name]
        size_t end = s_.find(L']', i_);
        if (end == std::wstring::npos) Fail(kInvalidCharacter);
        Token t = Make(Tok::kIdent, s_.substr(i_ + 1, end - i_ - 1), space, i_);
        t.lower = LowerName(t.text);
        out_.push_back(std::move(t));
        i_ = end + 1;
        space = false;
        continue;
      }
      static const std::wstring kSingle = L"+-*/\\^&=<>(),.";
      if (kSingle.find(c) != std::wstring::npos) {
        std::wstring op(1, c);
        // "=<" and "=>" are stored as "<=" and ">=", so the parser sees only those two spellings;
        // both take two characters, so i_ advances by op.size() either way.
        if (c == L'<' && i_ + 1 < s_.size() && (s_[i_ + 1] == L'=' || s_[i_ + 1] == L'>')) op += s_[i_ + 1];
        else if (c == L'>' && i_ + 1 < s_.size() && s_[i_ + 1] == L'=') op += L'=';
        else if (c == L'=' && i_ + 1 < s_.size() && (s_[i_ + 1] == L'<' || s_[i_ + 1] == L'>')) op = s_[i_ + 1] == L'<' ? L"<=" : L">=";
        Token t = Make(Tok::kOp, op, space, i_);
        out_.push_back(std::move(t));
        i_ += op.size();
        space = false;
        continue;
      }
      Fail(kInvalidCharacter);
    }
    Token end = Make(Tok::kEnd, L"", true, i_);
    out_.push_back(end);
    return std::move(out_);
  }

 private:
  Token Make(Tok kind, std::wstring text, bool space, size_t at) const {
    Token t;
    t.kind = kind;
    t.text = std::move(text);
    t.line = line_;
    // Columns count from line_start_, which a continuation also moves, so a token after " _" gets
    // its column on its own physical line.
    t.column = static_cast<int>(at - line_start_);
    t.space_before = space;
    return t;
  }
  void Push(Tok kind, const std::wstring& text, bool space) { out_.push_back(Make(kind, text, space, i_)); }
  void Advance(size_t n) { i_ += n; }

  [[noreturn]] void Fail(std::int32_t number) const { FailAt(number, i_); }
  // Unlike Fail, FailAt takes an explicit position, which lets String report an unterminated
  // string at its opening quote.
  [[noreturn]] void FailAt(std::int32_t number, size_t at) const {
    throw ScriptError{number, ErrorDescription(number), kCompileSource, line_,
                      static_cast<int>(at - line_start_)};
  }

  bool PrevIsOperand() const {
    if (out_.empty()) return false;
    const Token& t = out_.back();
    return t.kind == Tok::kIdent || (t.kind == Tok::kOp && t.text == L")");
  }

  void SkipComment() {
    while (i_ < s_.size() && s_[i_] != L'\r' && s_[i_] != L'\n') ++i_;
  }

  // "_" after a blank, then blanks and a line end: the line goes on.
  bool ContinuationFollows() {
    size_t j = i_ + 1;
    while (j < s_.size() && IsBlank(s_[j])) ++j;
    if (j < s_.size() && s_[j] != L'\r' && s_[j] != L'\n') return false;
    if (j < s_.size() && s_[j] == L'\r' && j + 1 < s_.size() && s_[j + 1] == L'\n') ++j;
    i_ = j + 1;
    ++line_;
    line_start_ = i_;
    return true;
  }

  void String(bool space) {
    size_t start = i_;
    std::wstring text;
    ++i_;
    for (;;) {
      // A line end or the end of the text before the closing quote is an error; a doubled quote
      // inside becomes one quote, so """a""" holds a, wrapped in quotes.
      if (i_ >= s_.size() || s_[i_] == L'\r' || s_[i_] == L'\n') FailAt(kUnterminatedString, start);
      if (s_[i_] == L'"') {
        if (i_ + 1 < s_.size() && s_[i_ + 1] == L'"') { text += L'"'; i_ += 2; continue; }
        ++i_;
        break;
      }
      text += s_[i_++];
    }
    out_.push_back(Make(Tok::kString, text, space, start));
  }

  void Date(bool space) {
    size_t start = i_;
    size_t end = s_.find(L'#', i_ + 1);
    size_t eol = s_.find_first_of(L"\r\n", i_ + 1);
    // The closing "#" must be on the same line; its contents go to ParseDate, and the token keeps
    // no text, only the date value.
    if (end == std::wstring::npos || (eol != std::wstring::npos && eol < end)) Fail(kSyntaxError);
    double d;
    if (!ParseDate(s_.substr(i_ + 1, end - i_ - 1), &d)) Fail(kSyntaxError);
    Token t = Make(Tok::kDate, L"", space, start);
    t.value = Value::Date(d);
    out_.push_back(std::move(t));
    i_ = end + 1;
  }

  void Number(bool space) {
    size_t start = i_;
    while (i_ < s_.size() && std::iswdigit(s_[i_])) ++i_;
    bool is_float = false;
    if (i_ < s_.size() && s_[i_] == L'.') {
      is_float = true;
      ++i_;
      while (i_ < s_.size() && std::iswdigit(s_[i_])) ++i_;
    }
    // An exponent is taken only when a digit follows its optional sign; in "1e" the "e" is left
    // and then rejected by the check below as a name directly after a number.
    if (i_ < s_.size() && (s_[i_] == L'e' || s_[i_] == L'E')) {
      size_t j = i_ + 1;
      if (j < s_.size() && (s_[j] == L'+' || s_[j] == L'-')) ++j;
      if (j < s_.size() && std::iswdigit(s_[j])) {
        is_float = true;
        i_ = j;
        while (i_ < s_.size() && std::iswdigit(s_[i_])) ++i_;
      }
    }
    if (i_ < s_.size() && IsIdentStart(s_[i_])) Fail(kExpectedEndOfStatement);
    std::string narrow(s_.begin() + start, s_.begin() + i_);
    double d = std::strtod(narrow.c_str(), nullptr);
    // A literal too large for a double, such as 1e400, gives infinity from strtod and is rejected.
    if (std::isinf(d)) Fail(kInvalidNumber);
    Token t = Make(Tok::kNumber, s_.substr(start, i_ - start), space, start);
    t.value = is_float ? Value::Double(d) : Value::Number(d);
    out_.push_back(std::move(t));
  }

  // &Hff, &O17 or &17: Integer when the digits fit 16 bits, else Long.
  bool RadixNumber(bool space) {
    size_t start = i_;
    size_t j = i_ + 1;
    int base = 8;
    if (std::towupper(s_[j]) == L'H') { base = 16; ++j; }
    else if (std::towupper(s_[j]) == L'O') { ++j; }
    // The value is checked after every digit, so the error points at the first digit that takes it
    // past 32 bits.
    unsigned long long v = 0;
    size_t digits = 0;
    while (j < s_.size()) {
      wchar_t c = s_[j];
      int d = std::iswdigit(c) ? c - L'0' : (base == 16 && std::iswxdigit(c)) ? std::towupper(c) - L'A' + 10 : -1;
      if (d < 0 || d >= base) break;
      v = v * base + d;
      if (v > 0xFFFFFFFFull) { i_ = j; Fail(kInvalidNumber); }
      ++j;
      ++digits;
    }
    // With no digits (a bare "&H" or "&8") nothing is consumed and Run treats "&" as an operator.
    if (digits == 0) return false;
    if (j < s_.size() && s_[j] == L'&') ++j;  // optional Long suffix
    i_ = j;
    Token t = Make(Tok::kNumber, s_.substr(start, j - start), space, start);
    // Values up to 0xFFFF become Integer with their bit pattern, so &HFFFF is -1; &H10000 becomes
    // Long 65536, and &HFFFFFFFF is Long -1.
    if (v <= 0xFFFF && (v <= 0x7FFF || base == 16 || base == 8)) t.value = Value::Integer(static_cast<std::int16_t>(v));
    else t.value = Value::Long(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
    out_.push_back(std::move(t));
    return true;
  }

  // A reference: the text given to the constructor must outlive the Lexer, which Tokenize ensures
  // by using a temporary.
  const std::wstring& s_;
  size_t i_ = 0;
  int line_ = 0;
  size_t line_start_ = 0;
  std::vector<Token> out_;
};

}  // namespace

std::vector<Token> Tokenize(const std::wstring& text) { return Lexer(text).Run(); }

}  // namespace vbs
