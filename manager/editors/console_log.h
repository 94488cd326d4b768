// ConsoleLog: a log that shows every message in a message box captioned
// "Kestrune" (Error with the exclamation icon, Write plain) owned by the
// window it was made for. Nothing reaches the log file; raw blocks are
// ignored. The script editor's test run hands one to the job object, so a
// script's log messages reach the person testing it.
//
// Each box also offers a way to stop what logs: beside OK a Stop button. A
// script that logs without end would otherwise leave nothing to press but
// OK, box after box. Only a press of Stop stops: Escape and the close box
// dismiss the box as OK does, and what logs goes on.
#pragma once

#include <functional>

#include "common/noncopyable.h"
#include "ktjob/ilog.h"
#include "manager/seams/seams.h"

namespace manager {

class ConsoleLog final : public ILog, private Noncopyable {
 public:
  ConsoleLog(WindowHandle owner, std::function<void()> stop)
      : owner_(owner), stop_(std::move(stop)) {}

  // The text as given (no "[Error]" prefix); show_box and owner are ignored.
  void Error(const std::wstring& text, const bool& show_box = false,
             const WindowHandle& owner = nullptr) override;
  void Write(const std::wstring& text, const bool& show_box = false,
             const WindowHandle& owner = nullptr) override;
  void WriteRaw(const char*, int) override {}

 private:
  void Show(const std::wstring& text, Icon icon) const;

  WindowHandle owner_;
  std::function<void()> stop_;
};

}  // namespace manager
