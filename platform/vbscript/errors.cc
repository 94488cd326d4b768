/*
 * Keeps the table of error messages and turns error numbers into descriptions, HRESULTs and thrown
 * ScriptError values. Raise with only a number takes its description from the table and its source
 * from kRuntimeSource. ErrorToHresult packs small positive numbers into one HRESULT range and
 * passes every other number through unchanged.
 */
#include "platform/vbscript/errors.h"

#include <utility>

namespace vbs {
namespace {

struct ErrorText {
  std::int32_t number;
  const wchar_t* text;
};

// Runtime, regular-expression and parser messages share one table; some entries use named
// constants and others bare numbers. The same text may appear under two numbers, as "Out of
// memory" does. A number listed twice would return only its first entry.
constexpr ErrorText kTexts[] = {
    {3, L"Return without GoSub"},
    {kInvalidCall, L"Invalid procedure call or argument"},
    {kOverflow, L"Overflow"},
    {kOutOfMemory, L"Out of memory"},
    {kSubscriptOutOfRange, L"Subscript out of range"},
    {kArrayLocked, L"This array is fixed or temporarily locked"},
    {kDivisionByZero, L"Division by zero"},
    {kTypeMismatch, L"Type mismatch"},
    {14, L"Out of string space"},
    {17, L"Can't perform requested operation"},
    {kUserInterrupt, L"User interrupt occurred"},
    {kOutOfStackSpace, L"Out of stack space"},
    {kSubNotDefined, L"Sub or Function not defined"},
    {48, L"Error in loading DLL"},
    {51, L"Internal error"},
    {52, L"Bad file name or number"},
    {kFileNotFound, L"File not found"},
    {kBadFileMode, L"Bad file mode"},
    {55, L"File already open"},
    {57, L"Device I/O error"},
    {kFileAlreadyExists, L"File already exists"},
    {61, L"Disk full"},
    {kInputPastEnd, L"Input past end of file"},
    {67, L"Too many files"},
    {68, L"Device unavailable"},
    {kPermissionDenied, L"Permission denied"},
    {71, L"Disk not ready"},
    {74, L"Can't rename with different drive"},
    {75, L"Path/File access error"},
    {kPathNotFound, L"Path not found"},
    {kObjectNotSet, L"Object variable not set"},
    {92, L"For loop not initialized"},
    {kInvalidUseOfNull, L"Invalid use of Null"},
    {322, L"Can't create necessary temporary file"},
    {kObjectRequired, L"Object required"},
    {kCannotCreateObject, L"ActiveX component can't create object"},
    {430, L"Class doesn't support Automation"},
    {432, L"File name or class name not found during Automation operation"},
    {kNoSuchMember, L"Object doesn't support this property or method"},
    {440, L"Automation error"},
    {445, L"Object doesn't support this action"},
    {446, L"Object doesn't support named arguments"},
    {447, L"Object doesn't support current locale setting"},
    {448, L"Named argument not found"},
    {449, L"Argument not optional"},
    {kWrongArgumentCount, L"Wrong number of arguments or invalid property assignment"},
    {kNotACollection, L"Object not a collection"},
    {453, L"Specified DLL function not found"},
    {kKeyAlreadyExists, L"This key is already associated with an element of this collection"},
    {458, L"Variable uses an Automation type not supported in VBScript"},
    {462, L"The remote server machine does not exist or is unavailable"},
    {481, L"Invalid picture"},
    {kVariableUndefined, L"Variable is undefined"},
    {kIllegalAssignment, L"Illegal assignment"},
    {502, L"Object not safe for scripting"},
    {503, L"Object not safe for initializing"},
    {504, L"Object not safe for creating"},
    {505, L"Invalid or unqualified reference"},
    {506, L"Class not defined"},
    {507, L"An exception occurred"},
    {5016, L"Regular Expression object expected"},
    {kRegExpSyntax, L"Syntax error in regular expression"},
    {5018, L"Unexpected quantifier"},
    {5019, L"Expected ']' in regular expression"},
    {5020, L"Expected ')' in regular expression"},
    {5021, L"Invalid range in character set"},
    {kElementNotFound, L"Element not found"},
    {1001, L"Out of memory"},
    {kSyntaxError, L"Syntax error"},
    {kExpectedColon, L"Expected ':'"},
    {kExpectedLParen, L"Expected '('"},
    {kExpectedRParen, L"Expected ')'"},
    {1007, L"Expected ']'"},
    {kExpectedIdentifier, L"Expected identifier"},
    {kExpectedEquals, L"Expected '='"},
    {kExpectedIf, L"Expected 'If'"},
    {kExpectedTo, L"Expected 'To'"},
    {kExpectedEnd, L"Expected 'End'"},
    {kExpectedFunction, L"Expected 'Function'"},
    {kExpectedSub, L"Expected 'Sub'"},
    {kExpectedThen, L"Expected 'Then'"},
    {kExpectedWend, L"Expected 'Wend'"},
    {kExpectedLoop, L"Expected 'Loop'"},
    {kExpectedNext, L"Expected 'Next'"},
    {kExpectedCase, L"Expected 'Case'"},
    {kExpectedSelect, L"Expected 'Select'"},
    {kExpectedExpression, L"Expected expression"},
    {kExpectedStatement, L"Expected statement"},
    {kExpectedEndOfStatement, L"Expected end of statement"},
    {kExpectedInteger, L"Expected integer constant"},
    {kExpectedWhileUntil, L"Expected 'While' or 'Until'"},
    {kExpectedWhileUntilEnd, L"Expected 'While', 'Until' or end of statement"},
    {kExpectedWith, L"Expected 'With'"},
    {1030, L"Identifier too long"},
    {kInvalidNumber, L"Invalid number"},
    {kInvalidCharacter, L"Invalid character"},
    {kUnterminatedString, L"Unterminated string constant"},
    {1034, L"Unterminated comment"},
    {1037, L"Invalid use of 'Me' keyword"},
    {1038, L"'loop' without 'do'"},
    {kInvalidExit, L"Invalid 'exit' statement"},
    {kInvalidForVariable, L"Invalid 'for' loop control variable"},
    {kNameRedefined, L"Name redefined"},
    {kMustBeFirstStatement, L"Must be first statement on the line"},
    {1043, L"Cannot assign to non-ByVal argument"},
    {kParenthesesOnSubCall, L"Cannot use parentheses when calling a Sub"},
    {kExpectedLiteral, L"Expected literal constant"},
    {kExpectedIn, L"Expected 'In'"},
    {kExpectedClass, L"Expected 'Class'"},
    {kMustBeInClass, L"Must be defined inside a Class"},
    {kExpectedPropertyKind, L"Expected Let or Set or Get in property declaration"},
    {kExpectedProperty, L"Expected 'Property'"},
    {kMultipleDefault, L"Cannot have multiple default property/method in a Class"},
    {kInitializeArguments, L"Class initialize or terminate do not have arguments"},
    {kPropertyArgument, L"Property set or let must have at least one argument"},
    {kDefaultNotPublic, L"'Default' must be declared together with 'Public'"},
    {kDefaultNotOnLetSet, L"'Default' is allowed only on Property Get"},
    {kUnexpectedNext, L"Unexpected 'Next'"},
};

}  // namespace

// A linear scan. Any number not listed, including 0 and negative numbers, gives "Unknown runtime
// error".
std::wstring ErrorDescription(std::int32_t number) {
  for (const ErrorText& e : kTexts) {
    if (e.number == number) return e.text;
  }
  return L"Unknown runtime error";
}

std::uint32_t ErrorToHresult(std::int32_t number) {
  // A number from 1 to 0xFFFF is ORed into the low 16 bits under 0x800A0000, so 3 becomes
  // 0x800A0003.
  if (number > 0 && number <= 0xFFFF) return 0x800A0000u | static_cast<std::uint32_t>(number);
  // Zero, negative numbers and numbers above 0xFFFF keep their own bit pattern, so a value that
  // already is an HRESULT passes through unchanged.
  return static_cast<std::uint32_t>(number);
}

// Never returns. The description comes from the table, so an unlisted number raises "Unknown
// runtime error".
void Raise(std::int32_t number) {
  throw ScriptError{number, ErrorDescription(number), kRuntimeSource};
}

// Parameters come as source then description, but ScriptError takes number, description, source,
// so they are reordered here.
void Raise(std::int32_t number, const std::wstring& source, const std::wstring& description) {
  throw ScriptError{number, description, source};
}

}  // namespace vbs
