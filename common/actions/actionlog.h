// The log that the actions write their lines to: the process-wide Log
// (common/log.h).
#pragma once

#include "ktjob/ilog.h"

ILog& ActionLog();
