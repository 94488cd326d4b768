// Passwords this machine cannot open.
//
// Run As and Send Mail store their passwords sealed with the machine's key.
// A configuration from another machine (a backup restored there, a file
// copied over) or a damaged password text still loads, with the empty
// password in the action; the administrator learns of it from the log and
// enters the password again. A key this account may not read costs the
// passwords too, and the log names the key's error instead, since entering
// them again would not help.
#pragma once

class ActionList;

// Logs one error line for every action of the list, nested ones included,
// whose stored password could not be opened when the list was read. The line
// names the top-level list by its label, the action by its name and summary,
// and why: "... cannot be opened with this machine's key; enter it again."
// or "... cannot be opened: " and the key's error ("code:5 ..."). Each action
// is named once in a process's life, so a service that loads the
// configuration before every job and every wait says it once.
void LogUnreadablePasswords(const ActionList& list);
