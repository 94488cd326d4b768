// The validators that bind the manager's dialog fields to their settings.
//
// Each is attached to one control and bound to one target string that the
// caller owns (a member of a form or a setting of an action) and that
// outlives the dialog. When the dialog starts, the target goes into the
// control; on OK each validator checks its control (a refusal shows its
// message and keeps the dialog open) and then copies the control's text
// back into the target. The checks themselves are in field_checks.h.
#pragma once

#include <wx/validate.h>

#include <string>

// Any text; the target follows the text control.
class TextValidator : public wxValidator {
 public:
  explicit TextValidator(std::wstring* target) : target_(target) {}
  TextValidator(const TextValidator& other) = default;
  wxObject* Clone() const override { return new TextValidator(*this); }
  bool Validate(wxWindow* parent) override { return true; }
  bool TransferToWindow() override;
  bool TransferFromWindow() override;

 protected:
  std::wstring Text() const;
  void SetText(const std::wstring& text);

  std::wstring* target_;
};

// "Field <name> is required" for an empty text.
class NotEmptyValidator final : public TextValidator {
 public:
  NotEmptyValidator(std::wstring* target, const std::wstring& field_name)
      : TextValidator(target), field_name_(field_name) {}
  NotEmptyValidator(const NotEmptyValidator& other) = default;
  wxObject* Clone() const override { return new NotEmptyValidator(*this); }
  bool Validate(wxWindow* parent) override;

 private:
  std::wstring field_name_;
};

// An output path: mapped network drives and shares the service cannot reach.
class FilePathValidator final : public TextValidator {
 public:
  explicit FilePathValidator(std::wstring* target) : TextValidator(target) {}
  FilePathValidator(const FilePathValidator& other) = default;
  wxObject* Clone() const override { return new FilePathValidator(*this); }
  bool Validate(wxWindow* parent) override;
};

// A virtual printer's name: not empty, holdable, unused by other printers
// and by ports.
class PrinterNameValidator final : public TextValidator {
 public:
  explicit PrinterNameValidator(std::wstring* target) : TextValidator(target) {}
  PrinterNameValidator(const PrinterNameValidator& other) = default;
  wxObject* Clone() const override { return new PrinterNameValidator(*this); }
  bool Validate(wxWindow* parent) override;
  // The name before this edit: always the printer's own.
  void SetOriginalName(const std::wstring& name) { original_name_ = name; }

 private:
  std::wstring original_name_;
};

// The path of an existing file. A passing check also sets the target.
class FileExistsValidator final : public TextValidator {
 public:
  explicit FileExistsValidator(std::wstring* target) : TextValidator(target) {}
  FileExistsValidator(const FileExistsValidator& other) = default;
  wxObject* Clone() const override { return new FileExistsValidator(*this); }
  bool Validate(wxWindow* parent) override;
};

// A combo box whose list must have an item selected (the wizard's driver).
class ComboBoxNotEmptyValidator final : public wxValidator {
 public:
  explicit ComboBoxNotEmptyValidator(std::wstring* target) : target_(target) {}
  ComboBoxNotEmptyValidator(const ComboBoxNotEmptyValidator& other) = default;
  wxObject* Clone() const override { return new ComboBoxNotEmptyValidator(*this); }
  bool Validate(wxWindow* parent) override;
  // Sets the combo box's value only when the target is not empty.
  bool TransferToWindow() override;
  bool TransferFromWindow() override;

 private:
  std::wstring* target_;
};

// A combo box of printer names whose text may also be typed; the target
// takes at most 259 characters of it, as a printer name can be no longer.
class ComboBoxValidatorBugFix final : public wxValidator {
 public:
  static constexpr std::size_t kMaxText = 259;

  explicit ComboBoxValidatorBugFix(std::wstring* target) : target_(target) {}
  ComboBoxValidatorBugFix(const ComboBoxValidatorBugFix& other) = default;
  wxObject* Clone() const override { return new ComboBoxValidatorBugFix(*this); }
  bool Validate(wxWindow* parent) override { return true; }
  bool TransferToWindow() override;
  bool TransferFromWindow() override;

 private:
  std::wstring* target_;
};

// A script in a CodeEditor: parsed, never run, in the script's language.
class CodeEditorValidator final : public wxValidator {
 public:
  explicit CodeEditorValidator(std::wstring* target, const std::wstring& language = L"VBScript")
      : target_(target), language_(language) {}
  CodeEditorValidator(const CodeEditorValidator& other) = default;
  wxObject* Clone() const override { return new CodeEditorValidator(*this); }
  bool Validate(wxWindow* parent) override;
  bool TransferToWindow() override;
  bool TransferFromWindow() override;

 private:
  std::wstring* target_;
  std::wstring language_;
};
