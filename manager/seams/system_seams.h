// The seams' real implementations that reach the machine rather than a
// person: the configuration file, the drives, the script host, the logon
// check, the printer dialogs. They are the defaults of CurrentSeams()
// (seams.h).
#pragma once

#include "manager/seams/seams.h"

namespace manager {

IConfigurationStore& SystemConfigurationStore();
IDriveProvider& NoNetworkDrives();
IScriptChecker& SystemScriptChecker();
ILogonCheck& SystemLogonCheck();
// The printer dialogs' library (libktprintui.so) beside the program, loaded
// for each call.
IPrinterUi& SystemPrinterUi();

}  // namespace manager
