/*
 * Gives every action the process-wide Log singleton as its log.
 */
#include "common/actions/actionlog.h"

#include "common/log.h"

ILog& ActionLog() { return Log::Instance(); }
