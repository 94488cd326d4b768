// Puts the editors of the output actions, the flow actions and the action
// group into the manager's table of editors (action_editors.h): Write File,
// Distiller, Reprint, Run Program, Failover, Load Balancing, action groups,
// and the editor of a Conditional's expression. The program calls this once
// at start; calling it again changes nothing.
#pragma once

namespace manager {

void RegisterOutputAndFlowEditors();

}  // namespace manager
