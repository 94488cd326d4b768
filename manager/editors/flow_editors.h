// The editors of the flow actions (a Conditional's expression, Failover,
// Load Balancing) and of the action group, and their forms (EditorForm says
// what the forms share): ExpressionDialog for a Conditional's expression;
// FailoverDialog, LoadBalanceDialog and ActionListDialog, each holding a
// nested actions box.
//
// Editing a Conditional edits the action it wraps, and the Exception action
// has nothing to edit: both are EditAction's own rules
// (action_editor_table.h). The pattern is the output actions'
// (output_editors.h); the containers' dialogs hold an actions box that gets
// its own list of the same child objects: adding, deleting, moving and
// wrapping change only the box's list, which OK copies back and Cancel
// drops, while a child edited in place through its own editor stays changed
// either way.
#pragma once

#include <wx/dialog.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include "common/actions/actionlist.h"
#include "common/actions/conditional.h"
#include "common/actions/failover.h"
#include "common/actions/loadbalancing.h"
#include "manager/controls/actions_box.h"
#include "manager/controls/edit_flags.h"
#include "manager/controls/editor_form.h"

namespace manager {

// Window ids of these forms.
namespace flow_ids {
inline constexpr int kExpression = 10070;
inline constexpr int kExpressionHelp = 10000;
// The name of a Failover or an action group, and the box of its actions.
inline constexpr int kName = 10007;
inline constexpr int kActions = 10028;
inline constexpr int kGroupHelp = 10053;
}  // namespace flow_ids

class ExpressionDialog final : public EditorForm {
 public:
  ExpressionDialog() = default;

  wxString expression;

 private:
  void CreateControls() override;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(ExpressionDialog);
  wxDECLARE_EVENT_TABLE();
};

// The forms with a nested actions box make validation and value transfer
// descend into child windows, so the controls inside the box take part.
class FailoverDialog final : public EditorForm {
 public:
  FailoverDialog() = default;

  wxStaticBox* name_box = nullptr;
  wxTextCtrl* name_text = nullptr;
  ActionsBox* actions_box = nullptr;

 private:
  void CreateControls() override;
  long ExtraStyle() const override { return wxWS_EX_VALIDATE_RECURSIVELY; }

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(FailoverDialog);
  wxDECLARE_EVENT_TABLE();
};

class LoadBalanceDialog final : public EditorForm {
 public:
  LoadBalanceDialog() = default;

  ActionsBox* actions_box = nullptr;

 private:
  void CreateControls() override;
  long ExtraStyle() const override { return wxWS_EX_VALIDATE_RECURSIVELY; }

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(LoadBalanceDialog);
  wxDECLARE_EVENT_TABLE();
};

class ActionListDialog final : public EditorForm {
 public:
  ActionListDialog() = default;

  wxStaticBox* name_box = nullptr;
  // Disabled by the editor when the group's name is fixed.
  wxTextCtrl* name_text = nullptr;
  ActionsBox* actions_box = nullptr;
  wxString name;
  // Carries the group's EnableLoadBalancing through the dialog unchanged;
  // no control shows it.
  bool load_balancing = false;

 private:
  void CreateControls() override;
  long ExtraStyle() const override { return wxWS_EX_VALIDATE_RECURSIVELY; }

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(ActionListDialog);
  wxDECLARE_EVENT_TABLE();
};

// Edits a Conditional's expression in ExpressionDialog; OK stores it as
// typed (empty included: the actions box then unwraps the action), anything
// else leaves it. The expression's syntax is not checked here.
void EditExpression(Conditional& action, wxWindow* parent);

// The name and the children. The nested box keeps all four flags clear
// whatever this editor received, so nothing inside a Failover is edited
// with a fixed name, a plain path or a driver's default extension.
bool EditFailOver(FailOver& action, wxWindow* parent, EditFlags* flags);

// The children, edited with the flags this editor received. The dialog
// opens 25 pixels right of and below the window that holds `parent`.
bool EditLoadBalancing(LoadBalancing& action, wxWindow* parent, EditFlags* flags);

// The group's name and children, with the flags handed on unchanged.
// FixedName disables the name field (the name is still shown and kept).
// EnableLoadBalancing passes through unchanged. Placed as Load Balancing's.
bool EditActionList(ActionList& action, wxWindow* parent, EditFlags* flags);

// Moves `dialog` (keeping its size) so that its top-left corner lies 25
// pixels right of and below the screen position of `parent`'s own parent,
// or of `parent` when it has none: each nested container dialog opens down
// and right of the one it was opened from. Without a parent it stays where
// it is.
void PlaceBelowRightOf(wxDialog& dialog, wxWindow* parent);

}  // namespace manager
