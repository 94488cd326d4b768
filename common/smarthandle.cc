#include "common/smarthandle.h"

#include <unistd.h>

void SmartHandle::Close() {
  if (IsValid()) close(handle_);
  handle_ = kInvalid;
}

void SmartHandle::Reset(int handle) {
  Close();
  handle_ = handle;
}
