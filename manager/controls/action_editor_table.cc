#include "manager/controls/action_editor_table.h"

#include <map>

#include "common/actions/conditional.h"
#include "common/actions/throwexception.h"

namespace {

// The editors of the action types. Write File, Reprint, Run Program,
// Distiller, Failover, Load Balancing, action groups and the condition come
// with the editors of the output, flow and group actions; Script,
// Accumulate, Run As and Send Mail with theirs.
std::map<std::type_index, ActionEditor>& Editors() {
  static std::map<std::type_index, ActionEditor> editors;
  return editors;
}

ConditionEditor& TheConditionEditor() {
  static ConditionEditor editor;
  return editor;
}

// A test's editor of every type; empty outside tests.
ActionEditor& Override() {
  static ActionEditor editor;
  return editor;
}

}  // namespace

bool EditAction(IActionObject& action, wxWindow* parent, EditFlags* flags) {
  if (dynamic_cast<ThrowException*>(&action) != nullptr) return true;
  if (auto* conditional = dynamic_cast<Conditional*>(&action)) {
    return conditional->Action() ? EditAction(*conditional->Action(), parent, flags) : true;
  }
  if (Override()) return Override()(action, parent, flags);
  const auto found = Editors().find(typeid(action));
  return found == Editors().end() ? false : found->second(action, parent, flags);
}

void EditCondition(Conditional& conditional, wxWindow* parent) {
  if (TheConditionEditor()) TheConditionEditor()(conditional, parent);
}

void RegisterActionEditor(std::type_index type, ActionEditor editor) {
  Editors()[type] = std::move(editor);
}

void RegisterConditionEditor(ConditionEditor editor) { TheConditionEditor() = std::move(editor); }

ScopedActionEditors::ScopedActionEditors(ActionEditor editor, ConditionEditor condition_editor)
    : previous_editor_(Override()), previous_condition_editor_(TheConditionEditor()) {
  Override() = std::move(editor);
  if (condition_editor) TheConditionEditor() = std::move(condition_editor);
}

ScopedActionEditors::~ScopedActionEditors() {
  Override() = std::move(previous_editor_);
  TheConditionEditor() = std::move(previous_condition_editor_);
}
