#include "manager/editors/flow_editors.h"

#include "manager/editors/flow_forms.h"

namespace manager {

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
