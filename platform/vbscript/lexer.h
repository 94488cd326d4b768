// Splits script text into tokens.
//
// Line continuations (" _" at a line's end), comments ("'" and Rem) and
// blanks never reach the parser. Positions are 0-based lines and columns of
// the original text, so errors point at what the author sees.
#pragma once

#include <string>
#include <vector>

#include "platform/vbscript/value.h"

namespace vbs {

enum class Tok {
  kIdent,     // identifiers and keywords; lower holds the lower-cased text
  kNumber,    // value holds the literal (Integer, Long or Double)
  kString,
  kDate,
  kOp,        // op holds the operator: + - * / \ ^ & = < > ( ) , . and "<=", ">=", "<>"
  kColon,
  kNewline,
  kEnd,
};

struct Token {
  Tok kind = Tok::kEnd;
  std::wstring text;   // identifier as written, string contents, operator
  std::wstring lower;  // identifiers only
  Value value;         // numbers and dates
  int line = 0;
  int column = 0;
  bool space_before = false;  // a blank (or line start) precedes the token
};

// Tokenises the whole text; raises a compilation ScriptError (invalid
// character, unterminated string, invalid number) with its position.
std::vector<Token> Tokenize(const std::wstring& text);

}  // namespace vbs
