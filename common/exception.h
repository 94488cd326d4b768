// The one error type of the service and the manager.
//
// A failing operation throws Exception by value; handlers catch it by
// reference and read its message (to log or show it), its code (copied into a
// job's ExceptionCode) and its quiet flag.
#pragma once

#include <cstdint>
#include <string>

class Exception {
 public:
  // The text stands as given; code 0.
  explicit Exception(const std::wstring& text);
  explicit Exception(const wchar_t* text);

  // text + " (" + file name + "-" + line + ")"; code 0. The file is the raising
  // source file's name (its folders dropped); a null file counts as empty.
  Exception(const std::wstring& text, unsigned line, const wchar_t* file);

  // From a Win32 error: "code:" + error + " " + system text + " (" + file name
  // + " - " + line + ")", or "code: " + error + " (...)" when the system has no
  // text for the error. Code = error.
  Exception(std::uint32_t error, unsigned line, const wchar_t* file);

  const std::wstring& Message() const { return message_; }
  std::uint32_t Code() const { return code_; }
  bool IsQuiet() const { return quiet_; }

 protected:
  Exception(const std::wstring& text, std::uint32_t code, bool quiet);

 private:
  std::wstring message_;
  std::uint32_t code_;
  bool quiet_;
};

// Stops a job's action run without an error line in the log: message "Quiet
// exception", code 999.
class QuietException : public Exception {
 public:
  QuietException();
};

// The system's text for an error number, cut at its first line end;
// "Error: " + number when the system has none.
std::wstring SystemErrorText(std::uint32_t error);

// Installs, for the calling thread only, the translator that turns processor
// faults (integer division by zero, invalid memory access, illegal
// instruction, bus error, floating-point traps) into an Exception thrown from
// the faulting instruction. Threads that did not install it keep the default
// behaviour (the process ends).
void InstallStructuredExceptionTranslator();

// The translator's text for a Windows exception code; "Unknown structured
// exception" for any other code. Throws Exception(text) with code 0.
[[noreturn]] void TranslateStructuredException(std::uint32_t exception_code);
