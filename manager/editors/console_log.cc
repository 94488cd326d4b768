#include "manager/editors/console_log.h"

namespace manager {

void ConsoleLog::Error(const std::wstring& text, const bool&, const WindowHandle&) {
  Show(text, Icon::kWarning);
}

void ConsoleLog::Write(const std::wstring& text, const bool&, const WindowHandle&) {
  Show(text, Icon::kNone);
}

void ConsoleLog::Show(const std::wstring& text, Icon icon) const {
  const MessageBoxRequest box{text, L"Kestrune", Buttons::kOkStop, icon, owner_};
  if (CurrentSeams().prompts->ShowMessage(box) == Answer::kCancel) stop_();
}

}  // namespace manager
