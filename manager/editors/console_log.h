// ConsoleLog: a log that shows every message in a message box captioned
// "Kestrune" (Error with the exclamation icon, Write plain) owned by the
// window it was made for. Nothing reaches the log file; raw blocks are
// ignored. The script editor's test run hands one to the job object, so a
// script's log messages reach the person testing it.
#pragma once

#include "common/ilog.h"
#include "common/noncopyable.h"

namespace manager {

class ConsoleLog : public ILog, private Noncopyable {
 public:
  explicit ConsoleLog(WindowHandle owner) : owner_(owner) {}

  // The text as given (no "[Error]" prefix); show_box and owner are ignored.
  void Error(const std::wstring& text, const bool& show_box = false,
             const WindowHandle& owner = nullptr) override;
  void Write(const std::wstring& text, const bool& show_box = false,
             const WindowHandle& owner = nullptr) override;
  void WriteRaw(const char*, int) override {}

 private:
  WindowHandle owner_;
};

}  // namespace manager
