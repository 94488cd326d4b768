// SQLite results as Windows error numbers, for the stores kept in SQLite.
#pragma once

#include <sqlite3.h>

#include "platform/winerror.h"

namespace platform {

// The number for a failed write: a full disk (or quota) is reported as the
// full disk, ERROR_DISK_FULL (112); any other failure as the store's own
// number.
inline win::DWORD SqliteWriteError(int result, win::DWORD otherwise) {
  return (result & 0xFF) == SQLITE_FULL ? win::ERROR_DISK_FULL : otherwise;
}

}  // namespace platform
