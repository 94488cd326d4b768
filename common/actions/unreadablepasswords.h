// Passwords this machine cannot open.
//
// Run As and Send Mail store their passwords sealed with the machine's key.
// A configuration from another machine (a backup restored there, a file
// copied over) or a damaged password text still loads, with the empty
// password in the action; the administrator learns of it from the log and
// enters the password again.
#pragma once

class ActionList;

// Logs one error line for every action of the list, nested ones included,
// whose stored password could not be opened when the list was read. The line
// names the top-level list by its label and the action by its name and
// summary. Each action is named once in a process's life, so a service that
// loads the configuration before every job and every wait says it once.
void LogUnreadablePasswords(const ActionList& list);
