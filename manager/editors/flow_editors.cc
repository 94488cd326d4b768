#include "manager/editors/flow_editors.h"

#include <wx/valgen.h>
#include <wx/valtext.h>

#include <tuple>
#include <utility>

#include "manager/controls/form_layout.h"

namespace manager {

using form::AddButtonRow;
using form::AddGroup;
using form::kBorder;
using namespace flow_ids;

namespace {

// The static box "Name" holding a name field with its tooltip; returns the
// box and the field.
std::pair<wxStaticBox*, wxTextCtrl*> AddNameGroup(wxDialog& form, wxSizer& top,
                                                  const wxString& tooltip,
                                                  const wxValidator& validator) {
  wxStaticBoxSizer* group = AddGroup(form, top, "Name", wxHORIZONTAL, 0);
  auto* text =
      new wxTextCtrl(&form, kName, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, validator);
  text->SetToolTip(tooltip);
  group->Add(text, 1, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
  return {group->GetStaticBox(), text};
}

// A static box labelled `label` holding the form's actions box.
ActionsBox* AddActionsGroup(wxDialog& form, wxSizer& top, const wxString& label) {
  wxSizer* group = AddGroup(form, top, label, wxHORIZONTAL, 1);
  auto* box = new ActionsBox(&form, kActions, wxDefaultPosition, wxSize(300, 150), 0);
  group->Add(box, 1, wxALIGN_CENTER_VERTICAL, 0);
  return box;
}

}  // namespace

// ---- ExpressionDialog

wxIMPLEMENT_DYNAMIC_CLASS(ExpressionDialog, wxDialog);
wxBEGIN_EVENT_TABLE(ExpressionDialog, wxDialog)
wxEND_EVENT_TABLE()

void ExpressionDialog::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  wxSizer* group = AddGroup(*this, *top, "Expression");
  group->Add(new wxTextCtrl(this, kExpression, wxEmptyString, wxDefaultPosition, wxSize(300, -1), 0,
                            wxGenericValidator(&expression)),
             1, wxEXPAND | wxALL, kBorder);
  AddButtonRow(*this, *top, kExpressionHelp, 160);
}

// ---- FailoverDialog

wxIMPLEMENT_DYNAMIC_CLASS(FailoverDialog, wxDialog);
wxBEGIN_EVENT_TABLE(FailoverDialog, wxDialog)
wxEND_EVENT_TABLE()

void FailoverDialog::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  std::tie(name_box, name_text) = AddNameGroup(*this, *top, "Description", wxDefaultValidator);
  actions_box = AddActionsGroup(*this, *top, "Actions");
  AddButtonRow(*this, *top, kGroupHelp, 125);
}

// ---- LoadBalanceDialog

wxIMPLEMENT_DYNAMIC_CLASS(LoadBalanceDialog, wxDialog);
wxBEGIN_EVENT_TABLE(LoadBalanceDialog, wxDialog)
wxEND_EVENT_TABLE()

void LoadBalanceDialog::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  actions_box = AddActionsGroup(*this, *top, "Printers");
  AddButtonRow(*this, *top, kGroupHelp, 50);
}

// ---- ActionListDialog

wxIMPLEMENT_DYNAMIC_CLASS(ActionListDialog, wxDialog);
wxBEGIN_EVENT_TABLE(ActionListDialog, wxDialog)
wxEND_EVENT_TABLE()

void ActionListDialog::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  // The only place that states the rule: a printer's own list is named
  // after the printer, whose name the create and edit wizard checks.
  std::tie(name_box, name_text) = AddNameGroup(*this, *top, "Each port name must be unique",
                                               wxTextValidator(wxFILTER_NONE, &name));
  actions_box = AddActionsGroup(*this, *top, "Actions");
  AddButtonRow(*this, *top, kGroupHelp, 110, /*ok_is_default=*/false);
}

// ---- The editors

void EditExpression(Conditional& action, wxWindow* parent) {
  ExpressionDialog form;
  form.Create(parent, 10069, "Conditional");
  form.expression = action.Expression();
  if (form.ShowModal() == wxID_OK) action.SetExpression(form.expression.ToStdWstring());
}

bool EditFailOver(FailOver& action, wxWindow* parent, EditFlags*) {
  FailoverDialog form;
  form.Create(parent, 10000, "Failover");
  form.actions_box->SetActions(action.children());
  form.name_text->SetValue(action.Label());
  if (form.ShowModal() != wxID_OK) return false;
  action.children() = form.actions_box->GetActions();
  action.SetLabel(form.name_text->GetValue().ToStdWstring());
  return true;
}

bool EditLoadBalancing(LoadBalancing& action, wxWindow* parent, EditFlags* flags) {
  LoadBalanceDialog form;
  form.Create(parent, 10000, "Load Balancing");
  PlaceBelowRightOf(form, parent);
  form.actions_box->SetActions(action.children());
  if (flags != nullptr) form.actions_box->SetFlags(*flags);
  if (form.ShowModal() != wxID_OK) return false;
  action.children() = form.actions_box->GetActions();
  return true;
}

bool EditActionList(ActionList& action, wxWindow* parent, EditFlags* flags) {
  ActionListDialog form;
  form.Create(parent, 10000, "Actions");
  form.actions_box->SetActions(action.children());
  form.name = action.Label();
  form.load_balancing = action.EnableLoadBalancing();
  if (flags != nullptr) {
    form.actions_box->SetFlags(*flags);
    if (flags->FixedName) form.name_text->Disable();
  }
  PlaceBelowRightOf(form, parent);
  if (form.ShowModal() != wxID_OK) return false;
  action.SetName(form.name.ToStdWstring());
  action.SetEnableLoadBalancing(form.load_balancing);
  action.children() = form.actions_box->GetActions();
  return true;
}

void PlaceBelowRightOf(wxDialog& dialog, wxWindow* parent) {
  if (parent == nullptr) return;
  wxWindow* reference = parent->GetParent() != nullptr ? parent->GetParent() : parent;
  dialog.Move(reference->GetScreenPosition() + wxPoint(25, 25));
}

}  // namespace manager
