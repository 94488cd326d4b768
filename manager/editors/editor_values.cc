#include "manager/editors/editor_values.h"

#include "common/stringtools.h"
#include "platform/root.h"
#include "platform/text.h"

namespace manager {

std::wstring DefaultWriteFilePath(bool is_text, bool is_xps) {
  const wchar_t* extension = is_text ? L".txt" : is_xps ? L".xps" : L".prn";
  return platform::FromUtf8(platform::RootFile("archive")) + L"/?SN?" + extension;
}

void FillEmptyWriteFilePath(WriteFileOut& action, bool is_text, bool is_xps) {
  if (action.Path().empty()) action.SetPath(DefaultWriteFilePath(is_text, is_xps));
}

std::wstring DefaultDistillerPath() { return Distiller::DefaultPath(); }

int ReadNumberField(const std::wstring& text) { return StringToLong(text); }

int DistillerTimeoutToStore(int seconds) {
  return seconds > kLeastDistillerTimeout ? seconds : kLeastDistillerTimeout;
}

}  // namespace manager
