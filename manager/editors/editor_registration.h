// Puts every action editor of the manager into the table of action editors
// (action_editor_table.h): Write File, Distiller, Reprint, Run Program,
// Failover, Load Balancing, action groups, the editor of a Conditional's
// expression, Accumulate, Run As, Send Mail and Script. The program calls
// this once at start, before any list of actions can be edited; calling it
// again changes nothing.
#pragma once

namespace manager {

void RegisterAllEditors();

}  // namespace manager
