// The manager's editors of the actions, kept apart from the actions
// themselves so that the service never links wx.
//
// An action's Edit opens its dialog as a child of `parent`, and on OK
// copies the dialog's values into the action and returns true; Cancel
// returns false and leaves the action as it was. Editors are found by the
// action's type in a table that the editors' own files fill at start-up
// (RegisterActionEditor). Until a type's editor is registered, editing it
// opens nothing and returns false.
//
// Two types have no dialog of their own: editing an Exception action
// changes nothing and returns true, and a Conditional forwards to the
// action it wraps (true when it wraps none). A Conditional's condition has
// an editor of its own (EditCondition), opened by the actions box's
// Conditional button.
#pragma once

#include <wx/window.h>

#include <functional>
#include <typeindex>

#include "common/actions/actionobject.h"
#include "manager/controls/edit_flags.h"

class Conditional;

using ActionEditor = std::function<bool(IActionObject& action, wxWindow* parent, EditFlags* flags)>;
using ConditionEditor = std::function<void(Conditional& conditional, wxWindow* parent)>;

// IActionObject::Edit of the manager.
bool EditAction(IActionObject& action, wxWindow* parent, EditFlags* flags);

// Conditional::EditCondition: edits the expression (empty when cancelled on
// a new condition). Nothing happens until the condition editor is
// registered.
void EditCondition(Conditional& conditional, wxWindow* parent);

// Registers the editor of one action type, replacing any earlier one.
void RegisterActionEditor(std::type_index type, ActionEditor editor);
// The same for an editor that takes the action by its own type.
template <class Action>
void RegisterActionEditor(bool (*edit)(Action&, wxWindow*, EditFlags*)) {
  RegisterActionEditor(typeid(Action), [edit](IActionObject& action, wxWindow* parent,
                                              EditFlags* flags) {
    return edit(static_cast<Action&>(action), parent, flags);
  });
}
void RegisterConditionEditor(ConditionEditor editor);

// For tests: while it lives, every action type is edited by `editor`
// (Exception and Conditional keep their own rules), and conditions by
// `condition_editor` when one is given.
class ScopedActionEditors {
 public:
  explicit ScopedActionEditors(ActionEditor editor, ConditionEditor condition_editor = nullptr);
  ~ScopedActionEditors();
  ScopedActionEditors(const ScopedActionEditors&) = delete;
  ScopedActionEditors& operator=(const ScopedActionEditors&) = delete;

 private:
  ActionEditor previous_editor_;
  ConditionEditor previous_condition_editor_;
};
