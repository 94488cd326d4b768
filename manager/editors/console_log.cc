#include "manager/editors/console_log.h"

namespace manager {

void ConsoleLog::Error(const std::wstring& text, const bool&, const WindowHandle&) {
  Show(text, Icon::kWarning);
}

void ConsoleLog::Write(const std::wstring& text, const bool&, const WindowHandle&) {
  Show(text, Icon::kNone);
}

void ConsoleLog::Show(const std::wstring& text, Icon icon) const {
  MessageBoxRequest box{text, L"Kestrune", Buttons::kOk, icon, owner_};
  if (stop_) {
    box.buttons = Buttons::kOkCancel;
    box.cancel_label = kStopLabel;
  }
  if (CurrentSeams().prompts->ShowMessage(box) == Answer::kCancel && stop_) stop_();
}

}  // namespace manager
