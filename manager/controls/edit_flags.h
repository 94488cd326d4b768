// EditFlags: what an action's editor is told about where the action sits.
//
// Every ActionsBox keeps its own copy and hands a pointer to it to each
// editor it opens; an editor of a grouping action passes what it received to
// the box of its own dialog (Run As with PlainPath set, Failover nothing).
#pragma once

struct EditFlags {
  bool PlainPath = false;  // path fields are not checked (inside Run As)
  bool FixedName = false;  // an action group's name may not change (Before, After)
  bool IsText = false;     // the printer's driver is a text driver
  bool IsXPS = false;      // the printer's driver is an XPS driver
};
