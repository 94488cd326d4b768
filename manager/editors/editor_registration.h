// Puts every action editor of the manager into the table of action editors
// (action_editors.h). The program calls this once at start, before any
// list of actions can be edited; calling it again changes nothing.
#pragma once

namespace manager {

void RegisterAllEditors();

}  // namespace manager
