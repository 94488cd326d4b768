#include "tests/manager/editors/editor_test_support.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valgen.h>
#include <wx/valtext.h>
#include <wx/vlbox.h>

#include "manager/controls/actions_box.h"
#include "manager/controls/buttons.h"
#include "manager/controls/queues_list_ctrl.h"
#include "manager/controls/validators.h"
#include "manager/editors/number_validator.h"
#include "tests/manager/support/dialog_hook.h"

namespace kttest {
namespace {

std::string Narrow(const wxString& text) { return std::string(text.utf8_str()); }

}  // namespace

std::string ControlKind(const wxWindow* window) {
  if (window == nullptr) return "missing";
  if (dynamic_cast<const HelpButton*>(window)) return "HelpButton";
  if (dynamic_cast<const InsertFieldButton*>(window)) return "InsertFieldButton";
  if (dynamic_cast<const BrowseButton*>(window)) return "BrowseButton";
  if (dynamic_cast<const manager::PrinterChoice*>(window)) return "PrinterChoice";
  if (dynamic_cast<const ActionsBox*>(window)) return "ActionsBox";
  if (dynamic_cast<const wxCheckBox*>(window)) return "wxCheckBox";
  if (dynamic_cast<const wxTextCtrl*>(window)) return "wxTextCtrl";
  if (dynamic_cast<const wxComboBox*>(window)) return "wxComboBox";
  if (dynamic_cast<const wxButton*>(window)) return "wxButton";
  return "other";
}

std::string ValidatorKind(const wxWindow* window) {
  const wxValidator* validator = window ? const_cast<wxWindow*>(window)->GetValidator() : nullptr;
  if (validator == nullptr) return "none";
  if (dynamic_cast<const FilePathValidator*>(validator)) return "FilePathValidator";
  if (dynamic_cast<const TextValidator*>(validator)) return "TextValidator";
  if (dynamic_cast<const ComboBoxValidatorBugFix*>(validator)) return "ComboBoxValidatorBugFix";
  if (dynamic_cast<const manager::NumberValidator*>(validator)) return "NumberValidator";
  if (dynamic_cast<const wxTextValidator*>(validator)) return "wxTextValidator";
  if (dynamic_cast<const wxGenericValidator*>(validator)) return "wxGenericValidator";
  return "other";
}

void ExpectControls(wxWindow& form, const std::vector<ControlSpec>& controls) {
  for (const ControlSpec& spec : controls) {
    SCOPED_TRACE(testing::Message() << "control " << spec.id);
    const wxWindow* window = form.FindWindow(spec.id);
    EXPECT_EQ(ControlKind(window), spec.kind);
    if (window == nullptr) continue;
    if (!spec.label.empty()) {
      EXPECT_EQ(Narrow(window->GetLabel()), Narrow(spec.label));
    }
    if (!spec.validator.empty()) {
      EXPECT_EQ(ValidatorKind(window), spec.validator);
    }
  }
}

std::vector<std::wstring> StaticBoxLabels(wxWindow& form) {
  std::vector<std::wstring> labels;
  for (const wxWindow* child : form.GetChildren()) {
    if (dynamic_cast<const wxStaticBox*>(child)) labels.push_back(child->GetLabel().ToStdWstring());
  }
  return labels;
}

std::vector<std::wstring> StaticTexts(wxWindow& form) {
  std::vector<std::wstring> texts;
  for (const wxWindow* child : form.GetChildren()) {
    if (dynamic_cast<const wxStaticText*>(child)) {
      EXPECT_EQ(child->GetId(), wxID_STATIC);
      texts.push_back(child->GetLabel().ToStdWstring());
    }
  }
  return texts;
}

wxWindow& Control(wxWindow& form, int id) {
  wxWindow* window = form.FindWindow(id);
  if (window != nullptr) return *window;
  // The form stands in, so that the caller's casts find nothing.
  ADD_FAILURE() << "no control " << id;
  return form;
}

std::wstring TextOf(wxWindow& form, int id) {
  auto* text = dynamic_cast<wxTextCtrl*>(&Control(form, id));
  return text ? text->GetValue().ToStdWstring() : std::wstring(L"<not a text>");
}

void SetTextOf(wxWindow& form, int id, const std::wstring& value) {
  if (auto* text = dynamic_cast<wxTextCtrl*>(&Control(form, id))) text->SetValue(value);
}

void SetChecked(wxWindow& form, int id, bool checked) {
  if (auto* box = dynamic_cast<wxCheckBox*>(&Control(form, id))) box->SetValue(checked);
}

int PressOk(wxDialog& form) {
  form.SetReturnCode(0);
  PressButton(form, wxID_OK);
  return form.GetReturnCode();
}

namespace {

void PressInActionsBox(wxDialog& form, int row, int button) {
  auto* box = dynamic_cast<ActionsBox*>(form.FindWindow(10028));
  ASSERT_NE(box, nullptr);
  box->List()->SetSelection(row);
  PressButton(*box, button);
}

}  // namespace

void EditChild(wxDialog& form, int row) { PressInActionsBox(form, row, ActionsBox::ID_EDIT); }

void DeleteChild(wxDialog& form, int row) { PressInActionsBox(form, row, ActionsBox::ID_DELETE); }

}  // namespace kttest
