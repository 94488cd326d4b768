#include "manager/editors/console_log.h"

#include "manager/seams/seams.h"

namespace manager {

void ConsoleLog::Error(const std::wstring& text, const bool&, const WindowHandle&) {
  CurrentSeams().prompts->ShowMessage({text, L"Kestrune", Buttons::kOk, Icon::kWarning, owner_});
}

void ConsoleLog::Write(const std::wstring& text, const bool&, const WindowHandle&) {
  CurrentSeams().prompts->ShowMessage({text, L"Kestrune", Buttons::kOk, Icon::kNone, owner_});
}

}  // namespace manager
