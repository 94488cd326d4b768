// The seams' real implementations that reach the machine rather than a
// person: the configuration file, the drives, the script host. They are the
// defaults of CurrentSeams() (seams.h).
#pragma once

#include "manager/seams.h"

namespace manager {

IConfigurationStore& SystemConfigurationStore();
IDriveProvider& NoNetworkDrives();
IScriptChecker& SystemScriptChecker();

}  // namespace manager
