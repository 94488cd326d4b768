// ILog: the logger interface of both programs; their Log (common/log.h)
// implements it. It lives beside the job object, which calls it and sits
// below the shared code.
//
// The job object (a separate shared library) is handed a raw pointer to the
// caller's ILog and calls Write through it, so the order of the operations is
// a contract between deliverables: Error, Write, WriteRaw. No logger is ever
// deleted through this interface.
#pragma once

#include <string>

// The owner window of a warning box; null for none.
using WindowHandle = void*;

class ILog {
 public:
  // Writes "[Error]" + text as one log line.
  virtual void Error(const std::wstring& text, const bool& show_box = false,
                     const WindowHandle& owner = nullptr) = 0;
  // Writes one log line; with show_box also shows the text in a warning box.
  virtual void Write(const std::wstring& text, const bool& show_box = false,
                     const WindowHandle& owner = nullptr) = 0;
  // Writes a raw narrow block (a started program's output).
  virtual void WriteRaw(const char* data, int count) = 0;

 protected:
  ~ILog() = default;
};
