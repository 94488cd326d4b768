// What the editors' tests share: finding a form's controls, naming their
// kinds and validators, and driving a nested actions box as a person would.
#pragma once

#include <wx/dialog.h>
#include <wx/window.h>

#include <string>
#include <vector>

namespace kttest {

// The kind of a form's control, by the manager's own classes first
// ("HelpButton", "InsertFieldButton", "BrowseButton", "PrinterChoice",
// "ActionsBox"), else wx's ("wxCheckBox", "wxTextCtrl", "wxButton",
// "wxComboBox"); "missing" for no window.
std::string ControlKind(const wxWindow* window);

// The kind of the validator attached to a window: "FilePathValidator",
// "TextValidator", "ComboBoxValidatorBugFix", "NumberValidator",
// "wxTextValidator", "wxGenericValidator", or "none".
std::string ValidatorKind(const wxWindow* window);

// One expected control of a form: its id, kind, label (empty: not checked)
// and validator kind (empty: not checked).
struct ControlSpec {
  int id;
  std::string kind;
  std::wstring label;
  std::string validator;
};

// Checks every listed control of the form (as non-fatal failures).
void ExpectControls(wxWindow& form, const std::vector<ControlSpec>& controls);

// The labels of the form's static boxes and static texts, in creation
// order.
std::vector<std::wstring> StaticBoxLabels(wxWindow& form);
std::vector<std::wstring> StaticTexts(wxWindow& form);

// The control with `id` in `form`; a failure when there is none (the form
// itself is answered then).
wxWindow& Control(wxWindow& form, int id);
std::wstring TextOf(wxWindow& form, int id);
void SetTextOf(wxWindow& form, int id, const std::wstring& text);
void SetChecked(wxWindow& form, int id, bool checked);

// Presses OK as a person would (the dialog's own OK handling runs) and
// answers the code the dialog would end with: wxID_OK when it was accepted.
int PressOk(wxDialog& form);

// In the actions box 10028 of `form`: selects the row and presses Edit, as a
// person editing a child would.
void EditChild(wxDialog& form, int row);
// The same for Delete.
void DeleteChild(wxDialog& form, int row);

}  // namespace kttest
