#include "manager/editors/accumulate_editor.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/valgen.h>

#include "manager/controls/form_layout.h"
#include "manager/controls/validators.h"
#include "manager/editors/accumulate_checks.h"
#include "manager/editors/flow_editors.h"
#include "manager/editors/number_validator.h"
#include "manager/seams/seams.h"

namespace manager {

using form::AddGroup;
using form::kBorder;
using namespace accumulate_ids;

namespace {

// A row of one trigger inside the "Triggers:" box.
wxBoxSizer* AddTriggerRow(wxSizer& box) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  box.Add(row, 0, wxEXPAND | wxALL, kBorder);
  return row;
}

void AddToRow(wxSizer& row, wxWindow* control, int proportion = 0) {
  row.Add(control, proportion, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
}

// The index a choice of `items` items shows for a stored value; -1 (no
// selection) for a value it has no item for.
int ChoiceIndex(int value, int items) { return value >= 0 && value < items ? value : -1; }

// What OK stores for a choice: the selection, or the stored value when the
// choice was left without one.
int StoredChoice(int index, int stored) { return index >= 0 ? index : stored; }

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(AccumulateDialog, wxDialog);
wxBEGIN_EVENT_TABLE(AccumulateDialog, wxDialog)
wxEND_EVENT_TABLE()

void AccumulateDialog::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  wxSizer* triggers = AddGroup(*this, *top, "Triggers:", wxVERTICAL, 0);

  wxSizer* row = AddTriggerRow(*triggers);
  timeout_on_box = new wxCheckBox(this, kTimeoutOn, "Timeout of", wxDefaultPosition, wxDefaultSize,
                                  0, wxGenericValidator(&timeout_on));
  AddToRow(*row, timeout_on_box);
  timeout_text = new wxTextCtrl(this, kTimeout, wxEmptyString, wxDefaultPosition, wxSize(70, -1),
                                0, NumberValidator(&timeout_seconds));
  AddToRow(*row, timeout_text);
  AddToRow(*row, new wxStaticText(this, wxID_STATIC, "seconds"));

  row = AddTriggerRow(*triggers);
  size_on_box = new wxCheckBox(this, kSizeOn, "File size of", wxDefaultPosition, wxDefaultSize, 0,
                               wxGenericValidator(&size_on));
  AddToRow(*row, size_on_box);
  size_text = new wxTextCtrl(this, kSize, wxEmptyString, wxDefaultPosition, wxSize(50, -1), 0,
                             NumberValidator(&file_size));
  AddToRow(*row, size_text);
  const wxString units[] = {"Pages", "MB"};
  size_unit_choice = new wxChoice(this, kSizeUnit, wxDefaultPosition, wxDefaultSize, 2, units, 0,
                                  wxGenericValidator(&size_unit));
  AddToRow(*row, size_unit_choice);

  row = AddTriggerRow(*triggers);
  search_on_box = new wxCheckBox(this, kSearchOn, "Trigger text", wxDefaultPosition, wxDefaultSize,
                                 0, wxGenericValidator(&search_on));
  AddToRow(*row, search_on_box);
  search_text_field = new wxTextCtrl(this, kSearchText, wxEmptyString, wxDefaultPosition,
                                     wxDefaultSize, 0, TextValidator(&search_text));
  AddToRow(*row, search_text_field, 1);
  AddToRow(*row, new wxStaticText(this, wxID_STATIC, "in"));
  const wxString types[] = {"Document Name", "Document Content"};
  search_type_choice = new wxChoice(this, kSearchType, wxDefaultPosition, wxDefaultSize, 2, types,
                                    0, wxGenericValidator(&search_type));
  AddToRow(*row, search_type_choice);

  wxSizer* actions = AddGroup(*this, *top, "Actions:", wxVERTICAL, 1);
  actions_box = new ActionsBox(this, kActions, wxDefaultPosition, wxSize(300, 150));
  actions->Add(actions_box, 1, wxEXPAND, 0);

  form::AddButtonRow(*this, *top, kHelp, 145, /*ok_is_default=*/false);
}

AccumulateDialogController::AccumulateDialogController(wxWindow* parent) {
  dialog_.Create(parent, kDialog, "Accumulate", wxDefaultPosition, kEditorSize,
                 kEditorStyle | wxTAB_TRAVERSAL);
  for (int id : {kTimeoutOn, kSizeOn, kSearchOn}) {
    Bind(wxEVT_CHECKBOX, &AccumulateDialogController::OnCheckBox, this, id);
  }
  Bind(wxEVT_INIT_DIALOG, &AccumulateDialogController::OnInitDialog, this);
  Bind(wxEVT_BUTTON, &AccumulateDialogController::OnOk, this, wxID_OK);
  Attach();
}

void AccumulateDialogController::EnableFields() {
  const bool timeout = dialog_.timeout_on_box->GetValue();
  const bool size = dialog_.size_on_box->GetValue();
  const bool search = dialog_.search_on_box->GetValue();
  dialog_.timeout_text->Enable(timeout);
  dialog_.size_text->Enable(size);
  dialog_.size_unit_choice->Enable(size);
  dialog_.search_text_field->Enable(search);
  dialog_.search_type_choice->Enable(search);
}

void AccumulateDialogController::OnCheckBox(wxCommandEvent&) { EnableFields(); }

void AccumulateDialogController::OnInitDialog(wxInitDialogEvent&) {
  dialog_.TransferDataToWindow();
  EnableFields();
}

void AccumulateDialogController::OnOk(wxCommandEvent&) {
  AccumulateFields fields;
  fields.timeout_on = dialog_.timeout_on_box->GetValue();
  fields.timeout_text = dialog_.timeout_text->GetValue().ToStdWstring();
  fields.size_on = dialog_.size_on_box->GetValue();
  fields.size_text = dialog_.size_text->GetValue().ToStdWstring();
  fields.search_on = dialog_.search_on_box->GetValue();
  fields.search_text = dialog_.search_text_field->GetValue().ToStdWstring();
  fields.action_count = dialog_.actions_box->GetActions().children().size();
  if (const std::wstring refusal = FirstAccumulateRefusal(fields); !refusal.empty()) {
    CurrentSeams().prompts->ShowMessage(
        {refusal, L"Validation error", Buttons::kOk, Icon::kNone, static_cast<wxWindow*>(&dialog_)});
    return;
  }
  if (!dialog_.Validate() || !dialog_.TransferDataFromWindow()) return;
  EndAsAccepted(dialog_);
}

bool EditAccumulate(Accumulate& action, wxWindow* parent, EditFlags* flags) {
  AccumulateDialogController controller(parent);
  AccumulateDialog& form = controller.Dialog();
  PlaceBelowRightOf(form, parent);
  form.timeout_on = action.TimeoutTriggerEnabled();
  form.timeout_seconds = action.TimeoutSeconds();
  form.size_on = action.FileSizeTriggerEnabled();
  form.file_size = action.FileSize();
  form.size_unit = ChoiceIndex(action.FileSizeUnit(), 2);
  form.search_on = action.SearchTriggerEnabled();
  form.search_text = action.SearchTriggerText();
  form.search_type = ChoiceIndex(action.SearchType(), 2);
  form.actions_box->SetActions(action.children());
  form.actions_box->SetFlags(flags != nullptr ? *flags : EditFlags());
  if (controller.ShowModal() != wxID_OK) return false;
  action.SetTimeoutTriggerEnabled(form.timeout_on);
  action.SetTimeoutSeconds(form.timeout_seconds);
  action.SetFileSizeTriggerEnabled(form.size_on);
  action.SetFileSize(form.file_size);
  action.SetFileSizeUnit(StoredChoice(form.size_unit, action.FileSizeUnit()));
  action.SetSearchTriggerEnabled(form.search_on);
  action.SetSearchTriggerText(form.search_text);
  action.SetSearchType(StoredChoice(form.search_type, action.SearchType()));
  action.children() = form.actions_box->GetActions();
  return true;
}

}  // namespace manager
