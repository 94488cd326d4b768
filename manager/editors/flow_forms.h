// The forms of the flow actions' editors and of the action group editor
// (EditorForm says what they share): ExpressionDialog for a Conditional's
// expression; FailoverDialog, LoadBalanceDialog and ActionListDialog, each
// holding a nested actions box. Their editors are in flow_action_editors.h
// and action_list_editor.h.
#pragma once

#include <wx/statbox.h>
#include <wx/textctrl.h>

#include "manager/controls/actions_box.h"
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

class ExpressionDialog : public EditorForm {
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
class FailoverDialog : public EditorForm {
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

class LoadBalanceDialog : public EditorForm {
 public:
  LoadBalanceDialog() = default;

  ActionsBox* actions_box = nullptr;

 private:
  void CreateControls() override;
  long ExtraStyle() const override { return wxWS_EX_VALIDATE_RECURSIVELY; }

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(LoadBalanceDialog);
  wxDECLARE_EVENT_TABLE();
};

class ActionListDialog : public EditorForm {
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

}  // namespace manager
