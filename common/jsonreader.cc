// A recursive-descent reader over a narrow character stream.
#include <stdexcept>

#include "common/jsontype.h"

namespace {

using Traits = std::char_traits<char>;

// Every parse error ends here as a std::runtime_error carrying the fixed text.
[[noreturn]] void Fail(const char* text) { throw std::runtime_error(text); }

bool IsWhite(int c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsLower(int c) { return c >= 'a' && c <= 'z'; }

void SkipWhite(std::istream& in) {
  while (IsWhite(in.peek())) in.get();
}

// Arrays and objects nest by recursion; a limit keeps a hostile or broken
// file from exhausting the stack (the reader and the values' destructors
// both recurse). The driver file nests two levels.
constexpr int kMaxDepth = 256;

JSONPtr ParseValue(std::istream& in, int depth);

JSONPtr ParseLiteral(std::istream& in) {
  std::string word;
  while (IsLower(in.peek())) word.push_back(static_cast<char>(in.get()));
  // Only lower-case letters are gathered, so "True" fails as an unexpected character in ParseValue
  // and "nulls" fails as an unknown literal.
  if (word == "true") return std::make_shared<JSONBoolean>(true);
  if (word == "false") return std::make_shared<JSONBoolean>(false);
  if (word == "null") return std::make_shared<JSONNull>();
  Fail("Unknown literal");
}

JSONPtr ParseNumber(std::istream& in) {
  std::string text;
  bool dot = false;
  bool exponent = false;
  // Characters are taken while they may belong to a number; the first other one ends it and stays
  // in the stream. A '+' outside an exponent ends the number rather than failing, so "1+2" reads
  // as 1.
  while (true) {
    int c = in.peek();
    bool after_exponent = !text.empty() && (text.back() == 'e' || text.back() == 'E');
    if (c == '-') {
      if (!text.empty() && !after_exponent) {
        Fail("Minus symbol only allowed in first character or before exponent");
      }
    } else if (c == '+') {
      if (!after_exponent) break;
    } else if (c == '.') {
      if (dot || exponent) Fail("Only one decimal point allowed in a number");
      dot = true;
    } else if (c == 'e' || c == 'E') {
      if (exponent) Fail("Only one exponent allowed");
      exponent = true;
    } else if (!IsDigit(c)) {
      break;
    }
    text.push_back(static_cast<char>(in.get()));
  }
  // Only a bare integer is checked: "012" fails, while "0", "0.5" and "0e3" pass.
  if (text.size() > 1 && text[0] == '0' && !dot && !exponent) {
    Fail("Numbers should not start with a zero");
  }
  return std::make_shared<JSONNumber>(text);
}

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  Fail("Not a hex character");
}

// A "\u" escape's character, UTF-8 encoded: the file is UTF-8 text and is
// compared with UTF-8 driver names.
void AppendCodePoint(std::string& text, int value) {
  // Only values up to 0xFF arrive here, so two bytes are enough: 0xE9 gives 0xC3 0xA9.
  if (value < 0x80) {
    text.push_back(static_cast<char>(value));
  } else {
    text.push_back(static_cast<char>(0xC0 | (value >> 6)));
    text.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

void ParseEscape(std::istream& in, std::string& text) {
  int c = in.get();
  switch (c) {
    case '"': case '/': case '\\': text.push_back(static_cast<char>(c)); return;
    case 'b': text.push_back('\b'); return;
    case 'f': text.push_back('\f'); return;
    case 'n': text.push_back('\n'); return;
    case 'r': text.push_back('\r'); return;
    case 't': text.push_back('\t'); return;
    case 'u': {
      int value = 0;
      for (int i = 0; i < 4; ++i) {
        int digit = in.get();
        // An end of input inside the four digits fails here, before HexValue sees it.
        if (digit == Traits::eof()) Fail("unicode escape short");
        // The digits accumulate most significant first: "00e9" gives 0xE9.
        value = value * 16 + HexValue(digit);
      }
      if (value > 0xFF) Fail("Unicode values > 0xFF not supported");
      AppendCodePoint(text, value);
      return;
    }
    // The backslash was the last character of the input.
    case Traits::eof(): Fail("string not terminated");
    default: Fail("Unknown escape");
  }
}

JSONPtr ParseString(std::istream& in) {
  in.get();  // the opening quote
  std::string text;
  while (true) {
    int c = in.get();
    if (c == Traits::eof()) Fail("string not terminated");
    if (c == '"') break;
    // UTF-8 bytes from 0x80 up read as 128 to 255 here and pass into the text unchanged; raw
    // control characters below 32 fail.
    if (c < 32) Fail("unescaped character");
    if (c == '\\') {
      ParseEscape(in, text);
    } else {
      text.push_back(static_cast<char>(c));
    }
  }
  return std::make_shared<JSONString>(text);
}

JSONPtr ParseArray(std::istream& in, int depth) {
  in.get();  // "["
  auto array = std::make_shared<JSONArray>();
  while (true) {
    SkipWhite(in);
    int c = in.peek();
    if (c == Traits::eof()) Fail("Array not terminated");
    if (c == ',') {
      in.get();  // commas are optional and may repeat
    } else if (c == ']') {
      in.get();
      return array;
    } else {
      // The depth is passed on unchanged; ParseValue raises it only when the element is itself an
      // array or object.
      array->values.push_back(ParseValue(in, depth));
    }
  }
}

JSONPtr ParseObject(std::istream& in, int depth) {
  in.get();  // "{"
  auto object = std::make_shared<JSONObject>();
  while (true) {
    // A member value that ran into the end of the input ends the object.
    if (in.eof()) return object;
    SkipWhite(in);
    int c = in.peek();
    if (c == Traits::eof()) Fail("Object not terminated");
    if (c == ',') {
      in.get();
      continue;
    }
    if (c == '}') {
      in.get();
      return object;
    }
    // The key goes through ParseValue, so any value is parsed first and a non-string is rejected
    // only afterwards. A key at the end of input comes back as JSONNull and fails the same check.
    auto key = std::dynamic_pointer_cast<JSONString>(ParseValue(in, depth));
    if (!key) Fail("Expected string as key to member in object");
    SkipWhite(in);
    if (in.get() != ':') Fail("Expected colon between key and value in object member");
    SkipWhite(in);
    object->members[key->text] = ParseValue(in, depth);
  }
}

JSONPtr ParseValue(std::istream& in, int depth) {
  SkipWhite(in);
  int c = in.peek();
  // End of input gives null rather than an error, so an empty or all-white stream parses as
  // JSONNull.
  if (c == Traits::eof()) return std::make_shared<JSONNull>();
  if (c == '"') return ParseString(in);
  if (c == '-' || IsDigit(c)) return ParseNumber(in);
  if (IsLower(c)) return ParseLiteral(in);
  // The outermost container is seen at depth 0 and the check fails at depth 256, so the 257th
  // nested '[' or '{' is refused.
  if ((c == '[' || c == '{') && depth >= kMaxDepth) Fail("Values nested too deeply");
  if (c == '[') return ParseArray(in, depth + 1);
  if (c == '{') return ParseObject(in, depth + 1);
  Fail("Unexpected character");
}

}  // namespace

JSONPtr ParseJSONValue(std::istream& input) { return ParseValue(input, 0); }
