// Script errors: VBScript's own numbers and texts.
//
// A run-time error travels as a C++ exception (ScriptError) from the failing
// operation up to the statement that runs it; there On Error Resume Next may
// swallow it into the Err object, or it leaves the script and reaches the
// host. A compilation error is raised by the parser the same way and carries
// the position where parsing stopped.
#pragma once

#include <cstdint>
#include <string>

namespace vbs {

// Run-time error numbers.
enum RuntimeError : std::int32_t {
  kInvalidCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kSubscriptOutOfRange = 9,
  kUserInterrupt = 18,
  kArrayLocked = 10,
  kDivisionByZero = 11,
  kTypeMismatch = 13,
  kOutOfStringSpace = 14,
  kOutOfStackSpace = 28,
  kSubNotDefined = 35,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyExists = 58,
  kInputPastEnd = 62,
  kPermissionDenied = 70,
  kPathNotFound = 76,
  kObjectNotSet = 91,
  kInvalidUseOfNull = 94,
  kObjectRequired = 424,
  kCannotCreateObject = 429,
  kNoSuchMember = 438,
  kWrongArgumentCount = 450,
  kNotACollection = 451,
  kKeyAlreadyExists = 457,
  kVariableUndefined = 500,
  kIllegalAssignment = 501,
  kRegExpSyntax = 5017,
  kElementNotFound = 32811,
};

// Compilation error numbers.
enum CompileError : std::int32_t {
  kSyntaxError = 1002,
  kExpectedColon = 1003,
  kExpectedLParen = 1005,
  kExpectedRParen = 1006,
  kExpectedIdentifier = 1010,
  kExpectedEquals = 1011,
  kExpectedIf = 1012,
  kExpectedTo = 1013,
  kExpectedEnd = 1014,
  kExpectedFunction = 1015,
  kExpectedSub = 1016,
  kExpectedThen = 1017,
  kExpectedWend = 1018,
  kExpectedLoop = 1019,
  kExpectedNext = 1020,
  kExpectedCase = 1021,
  kExpectedSelect = 1022,
  kExpectedExpression = 1023,
  kExpectedStatement = 1024,
  kExpectedEndOfStatement = 1025,
  kExpectedInteger = 1026,
  kExpectedWhileUntil = 1027,
  kExpectedWhileUntilEnd = 1028,
  kExpectedWith = 1029,
  kInvalidNumber = 1031,
  kInvalidCharacter = 1032,
  kUnterminatedString = 1033,
  kInvalidExit = 1039,
  kInvalidForVariable = 1040,
  kNameRedefined = 1041,
  kMustBeFirstStatement = 1042,
  kParenthesesOnSubCall = 1044,
  kExpectedLiteral = 1045,
  kExpectedIn = 1046,
  kExpectedClass = 1047,
  kMustBeInClass = 1048,
  kExpectedPropertyKind = 1049,
  kExpectedProperty = 1050,
  kMultipleDefault = 1052,
  kInitializeArguments = 1053,
  kPropertyArgument = 1054,
  kDefaultNotPublic = 1057,
  kDefaultNotOnLetSet = 1058,
  kUnexpectedNext = 1055,
};

// The description of a VBScript error number; "Unknown runtime error" for a
// number the language does not define.
std::wstring ErrorDescription(std::int32_t number);

// The HRESULT that carries a VBScript error number (facility "control",
// 0x800A0000 | number) and back. Numbers that already are HRESULTs pass.
std::uint32_t ErrorToHresult(std::int32_t number);

constexpr const wchar_t* kRuntimeSource = L"VBScript runtime error";
constexpr const wchar_t* kCompileSource = L"VBScript compilation error";

struct ScriptError {
  std::int32_t number = 0;
  std::wstring description;
  std::wstring source;
  // 0-based position; line < 0 means "not yet known": the statement that
  // sees the error fills in its own.
  int line = -1;
  int column = -1;
};

// Throws a run-time error with the language's description.
[[noreturn]] void Raise(std::int32_t number);
// Throws a run-time error with the given texts (Err.Raise, objects).
[[noreturn]] void Raise(std::int32_t number, const std::wstring& source,
                        const std::wstring& description);

}  // namespace vbs
