// Error numbers of the platform layer.
//
// Every platform call that fails leaves a Windows error number in the calling
// thread's last-error slot, as the system's own code expects to read it right
// after the failing call. errno values and library errors are mapped here so
// that the rest of the system sees one numbering (winerror.h).
#pragma once

#include <optional>
#include <string>

#include "platform/winerror.h"

namespace platform {

// The calling thread's last error. Platform calls set it on failure; a
// successful call leaves it as it was unless its documentation says otherwise.
win::DWORD GetLastError();
void SetLastError(win::DWORD error);

// The Windows number for an errno value; ERROR_GEN_FAILURE for values without
// a closer match.
win::DWORD ErrnoToWin32(int errno_value);

// Sets the last error from errno and returns it.
win::DWORD SetLastErrorFromErrno(int errno_value);

// Sets the last error and returns it, for a call that fails with a number of
// its own: `return FailWith(win::ERROR_INVALID_NAME);`.
win::DWORD FailWith(win::DWORD error);
// The same for a call that answers whether it succeeded: sets the last error
// and returns false, `return Fail(win::ERROR_PATH_NOT_FOUND);`.
bool Fail(win::DWORD error);

// The system's short English text for an error or HRESULT number, without a
// line end; nothing for numbers the layer never produces. An HRESULT that
// wraps a system error number (0x8007xxxx) has that number's text.
std::optional<std::wstring> SystemMessageText(win::DWORD error);

}  // namespace platform
