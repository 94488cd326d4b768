#include "manager/controls/validators.h"

#include <wx/combobox.h>
#include <wx/textctrl.h>

#include "manager/controls/code_editor.h"
#include "manager/controls/field_checks.h"
#include "manager/seams/seams.h"

namespace {

// The control as a text entry (text controls and combo boxes alike).
wxTextEntry* Entry(wxWindow* window) { return dynamic_cast<wxTextEntry*>(window); }

WindowHandle Handle(wxWindow* window) { return static_cast<wxWindow*>(window); }

}  // namespace

// ---- TextValidator and the text checks ---------------------------------------

std::wstring TextValidator::Text() const {
  wxTextEntry* entry = Entry(GetWindow());
  return entry ? entry->GetValue().ToStdWstring() : std::wstring();
}

void TextValidator::SetText(const std::wstring& text) {
  if (wxTextEntry* entry = Entry(GetWindow())) entry->SetValue(text);
}

bool TextValidator::TransferToWindow() {
  if (GetWindow() != nullptr) SetText(*target_);
  return true;
}

bool TextValidator::TransferFromWindow() {
  if (GetWindow() != nullptr) *target_ = Text();
  return true;
}

bool NotEmptyValidator::Validate(wxWindow*) { return manager::CheckNotEmpty(Text(), field_name_); }

bool FilePathValidator::Validate(wxWindow*) {
  if (GetWindow() == nullptr) return true;
  const manager::PathCheck check = manager::CheckOutputPath(Text());
  if (check.replacement) SetText(*check.replacement);
  return check.accepted;
}

bool PrinterNameValidator::Validate(wxWindow*) { return manager::CheckPrinterName(Text(), original_name_); }

bool FileExistsValidator::Validate(wxWindow* parent) {
  if (GetWindow() == nullptr) {
    manager::MessageBoxRequest box;
    box.text = L"Can't find control.";
    box.caption = manager::kUncaptionedTitle;
    box.owner = Handle(parent);
    manager::CurrentSeams().prompts->ShowMessage(box);
    return true;
  }
  const std::wstring path = Text();
  if (!manager::CheckFileExists(path, Handle(parent))) return false;
  *target_ = path;
  return true;
}

// ---- Combo boxes ----------------------------------------------------------------

bool ComboBoxNotEmptyValidator::Validate(wxWindow*) {
  auto* combo = dynamic_cast<wxComboBox*>(GetWindow());
  return manager::CheckDriverSelected(combo ? combo->GetStringSelection().ToStdWstring() : std::wstring());
}

bool ComboBoxNotEmptyValidator::TransferToWindow() {
  if (wxTextEntry* entry = Entry(GetWindow()); entry && !target_->empty()) entry->SetValue(*target_);
  return true;
}

bool ComboBoxNotEmptyValidator::TransferFromWindow() {
  if (wxTextEntry* entry = Entry(GetWindow())) *target_ = entry->GetValue().ToStdWstring();
  return true;
}

bool ComboBoxValidatorBugFix::TransferToWindow() {
  if (wxTextEntry* entry = Entry(GetWindow())) entry->SetValue(*target_);
  return true;
}

bool ComboBoxValidatorBugFix::TransferFromWindow() {
  if (wxTextEntry* entry = Entry(GetWindow())) {
    *target_ = entry->GetValue().ToStdWstring().substr(0, kMaxText);
  }
  return true;
}

// ---- CodeEditorValidator -----------------------------------------------------------

bool CodeEditorValidator::Validate(wxWindow* parent) {
  auto* editor = dynamic_cast<CodeEditor*>(GetWindow());
  if (editor == nullptr) return false;
  return manager::CheckScript(editor->GetText().ToStdWstring(), language_, Handle(parent));
}

bool CodeEditorValidator::TransferToWindow() {
  auto* editor = dynamic_cast<CodeEditor*>(GetWindow());
  if (editor == nullptr) return false;
  editor->SetText(*target_);
  return true;
}

bool CodeEditorValidator::TransferFromWindow() {
  auto* editor = dynamic_cast<CodeEditor*>(GetWindow());
  if (editor == nullptr) return false;
  *target_ = editor->GetText().ToStdWstring();
  return true;
}
