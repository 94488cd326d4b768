// The editors of the flow actions (a Conditional's expression, Failover,
// Load Balancing) and of the action group. Editing a Conditional edits the
// action it wraps, and the Exception action has nothing to edit: both are
// EditAction's own rules (action_editors.h). The pattern is the output actions'
// (output_action_editors.h); the containers' dialogs hold an actions box
// that gets its own list of the same child objects: adding, deleting,
// moving and wrapping change only the box's list, which OK copies back and
// Cancel drops, while a child edited in place through its own editor stays
// changed either way.
#pragma once

#include <wx/dialog.h>
#include <wx/window.h>

#include "common/actions/actionlist.h"
#include "common/actions/conditional.h"
#include "common/actions/failover.h"
#include "common/actions/loadbalancing.h"
#include "manager/controls/edit_flags.h"

namespace manager {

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
